// A scratch directory for one test, removed with everything in it.
#ifndef TLX_TESTS_COMMON_TEMP_DIR_H
#define TLX_TESTS_COMMON_TEMP_DIR_H

#include <ftw.h>
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tlxtest-XXXXXX";
        const char *made = mkdtemp(tmpl);
        // An empty path marks a failed creation and keeps the destructor from walking anything.
        path_ = made != nullptr ? made : "";
    }
    ~TempDir()
    {
        // FTW_DEPTH visits a directory after its contents, as remove needs it empty; FTW_PHYS
        // keeps the walk from following symbolic links out of the tree.
        if (!path_.empty())
            nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    std::string write(const std::string &name, const std::string &text) const
    {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

private:
    static int remove_entry(const char *p, const struct stat *, int, struct FTW *)
    {
        // A non-zero result stops the walk, so the first entry that cannot be removed leaves the
        // rest in place.
        return remove(p);
    }
    std::string path_;
};

inline std::string read_text(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Where a directory planted at path was moved aside; empty when nowhere
// or in more than one place.
inline std::string moved_aside(const std::string &path)
{
    glob_t g;
    std::string found;
    if (glob((path + ".moved-*").c_str(), 0, nullptr, &g) == 0 && g.gl_pathc == 1)
        found = g.gl_pathv[0];
    globfree(&g);
    return found;
}

#endif
