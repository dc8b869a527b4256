// The interval tool's argument checks: units by their first character,
// whole decimal numbers only, and the range checked without wrapping.
#include <gtest/gtest.h>

#include "common/esxcli.h"
#include "common/nvram.h"

namespace {

TEST(EsxcliArguments, TestTrapInterval)
{
    struct {
        const char *number;
        const char *unit;
        int rc;
        unsigned seconds;
    } cases[] = {
        {"10", "M", 0, 600},
        {"30", "S", 0, 30},
        {"7", "D", 0, 604800},
        {"168", "H", 0, 604800},
        {"10", "Minutes", 0, 600},  // only the first character counts
        {"10", "minutes", -1, 0},   // and its case
        {"030", "S", 0, 30},
        {"29", "S", -2, 0},
        {"8", "D", -2, 0},
        {"0", "M", -2, 0},
        {"10", "m", -1, 0},  // case counts
        {"10", "", -1, 0},
        {"10", nullptr, -1, 0},
        {"10", "X", -1, 0},
        {nullptr, nullptr, -1, 0},
        {nullptr, "S", -2, 0},
        // Numbers that atoi or 32-bit arithmetic would turn into a valid interval.
        {"4294967326", "S", -2, 0},
        {"49711", "D", -2, 0},
        {"99999999999999999999999", "S", -2, 0},
        {"-5", "M", -2, 0},
        {"+60", "S", -2, 0},
        {"60s", "S", -2, 0},
        {" 60", "S", -2, 0},
        {"", "S", -2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.number ? c.number : "(none)") + " " + (c.unit ? c.unit : "(none)"));
        unsigned seconds = 0;
        EXPECT_EQ(esxcli_trap_seconds(c.number, c.unit, &seconds), c.rc);
        EXPECT_EQ(seconds, c.seconds);
    }
}

TEST(EsxcliArguments, LoggingPresets)
{
    struct {
        const char *word;
        unsigned cpu;
        unsigned disk;
    } cases[] = {
        {"1", 60, 300}, {"2", 600, 1800}, {"3", 3600, 3600}, {"02", 600, 1800},
        {"0", 0, 0},    {"4", 0, 0},      {"2x", 0, 0},      {"-1", 0, 0},
        {"", 0, 0},     {nullptr, 0, 0},  {"4294967298", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word ? c.word : "(none)");
        EXPECT_EQ(esxcli_preset(TLX_EV_UVL_LOG_INTERVAL, c.word), c.cpu);
        EXPECT_EQ(esxcli_preset(TLX_EV_UVL_VOL_USAGE, c.word), c.disk);
    }
    EXPECT_EQ(esxcli_preset(TLX_EV_TRAP_INTERVAL, "1"), 0u);
}

}  // namespace
