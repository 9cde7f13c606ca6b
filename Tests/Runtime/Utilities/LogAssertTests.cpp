#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
struct RecordCase
{
    const char* name;
    bool viaLogMessage;
    const char* message;
    int errorNum;
    const char* expected;
};

class LogRecordFormat : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(LogRecordFormat, PrintsTheConsoleRecord)
{
    const RecordCase& c = GetParam();
    ConsoleCapture capture;
    if (c.viaLogMessage)
        LogMessage(c.message, c.errorNum, "f", 12, kLogModeError);
    else
        EmitLogMessage(c.message, "", nullptr, c.errorNum, "f", 12, kLogModeError, 0, 0);
    EXPECT_EQ(capture.Text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogRecordFormat,
    ::testing::Values(
        RecordCase{"LogMessageAlwaysTwoLines", true, "abc", 0, "abc\n \n(Filename: f Line: 12)\n\n"},
        RecordCase{"LogMessageWithErrorNumber", true, "abc", 5, "abc\n \n(Error: 5 Filename: f Line: 12)\n\n"},
        RecordCase{"EmitWithoutStackIsOneLine", false, "abc", 0, "abc (Filename: f Line: 12)\n"},
        RecordCase{"EmitWithoutStackErrorNumber", false, "abc", 7, "abc (Error: 7 Filename: f Line: 12)\n"},
        RecordCase{"EmitMultiLineMessage", false, "a\nb", 0, "a\nb \n(Filename: f Line: 12)\n\n"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(LogTypeForMode, MapsModesInPriorityOrder)
{
    struct
    {
        int mode;
        LogType type;
    } cases[] = {
        {0x20104, kLogTypeException}, // holds the error bit 0x100 too, exception wins
        {0x804, kLogTypeError},       {0x4400, kLogTypeLog},   {0x4200, kLogTypeWarning},
        {0x4100, kLogTypeError},      {0x8011, kLogTypeError}, {0, kLogTypeLog},
        {1, kLogTypeError},           {2, kLogTypeAssert},     {4, kLogTypeLog},
        {0x200, kLogTypeWarning},     {0x44, kLogTypeError},
    };
    for (auto& c : cases)
        EXPECT_EQ(LogTypeForMode(c.mode), c.type) << "mode 0x" << std::hex << c.mode;
}
} // namespace
