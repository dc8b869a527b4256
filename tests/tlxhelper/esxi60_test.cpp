// The 6.0 update 0 detection's reading of the version listing's Update
// line, on the captures' lines and numbers out of range.
#include "common/esxi60wa.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/temp_dir.h"

namespace {

// The first line of a capture that holds text, as "grep" leaves it.
std::string grep(const char *sample, const char *text)
{
    std::string all = read_text(std::string(TLX_SAMPLES_DIR) + "/" + sample);
    size_t at = all.find(text);
    if (at == std::string::npos)
        return "";
    size_t start = all.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return all.substr(start, all.find('\n', at) + 1 - start);
}

TEST(Esxi60, UpdateZeroFromTheUpdateLine)
{
    const struct {
        std::string line;
        int zero;
    } cases[] = {
        {grep("07-system-version-get-1.txt", "Update"), 0},
        {grep("07-system-version-get-4.txt", "Update"), 1},
        // A line that does not parse counts as update 0.
        {"", 1},
        {"   Update: x\n", 1},
        {"   Update: -\n", 1},
        {"   Patch: 2\n", 1},
        // A number beyond int is some other update, not 0.
        {"   Update: 99999999999\n", 0},
        {"   Update: 2 (U2)\n", 0},
        {"   Update:0\n", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tlx_esxi60_update_is_0(c.line.c_str()), c.zero) << c.line;
    EXPECT_EQ(grep("07-system-version-get-1.txt", "Update"), "   Update: 3\n");
}

}  // namespace
