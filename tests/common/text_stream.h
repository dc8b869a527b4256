// A stream over a text of its own, for the readers that take a FILE *;
// closed with it (never copied, so the text it reads stays put).
#ifndef TLX_TESTS_COMMON_TEXT_STREAM_H
#define TLX_TESTS_COMMON_TEXT_STREAM_H

#include <stdio.h>

#include <string>
#include <utility>

class TextStream {
public:
    explicit TextStream(std::string text) : text_(std::move(text)) { fp_ = fmemopen(&text_[0], text_.size(), "r"); }
    ~TextStream()
    {
        if (fp_ != nullptr)
            fclose(fp_);
    }
    TextStream(const TextStream &) = delete;
    TextStream &operator=(const TextStream &) = delete;
    operator FILE *() const { return fp_; }

private:
    std::string text_;
    FILE *fp_;
};

#endif
