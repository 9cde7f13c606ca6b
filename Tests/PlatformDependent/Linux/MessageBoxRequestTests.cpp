// The message box's request, as the player writes it and the box reads it
// from its input: every field comes back as it went, whatever its bytes, and
// a request that is damaged or too large is refused with why.

#include "PlatformDependent/Linux/MessageBoxRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// Reads the bytes as the box reads its input, from a pipe closed after them.
bool ReadFromPipe(const std::string& bytes, BoxRequest& request, std::string& why)
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    // A pipe holds a limited number of bytes, so writing a large request on the reading thread
    // would block before the reading began.
    std::thread writer(
        [&]
        {
            size_t at = 0;
            while (at < bytes.size())
            {
                // A write may take only part of the bytes; the next one goes on from where it
                // stopped.
                const ssize_t wrote = write(ends[1], bytes.data() + at, bytes.size() - at);
                if (wrote <= 0)
                    break;
                at += static_cast<size_t>(wrote);
            }
            // Closing the writing end gives the reader its end of input, without which a request
            // cut short would leave it waiting.
            close(ends[1]);
        });
    const bool read = ReadBoxRequest(ends[0], request, why);
    close(ends[0]);
    writer.join();
    return read;
}

TEST(MessageBoxRequest, EveryFieldComesBackAsItWent)
{
    BoxRequest sent;
    sent.parent = 4294967295ul;
    sent.width = 470;
    sent.height = 560;
    sent.areaX = 1920;
    sent.areaY = 0;
    sent.areaWidth = 1280;
    sent.areaHeight = 1024;
    // The title looks like a field of the request itself, so it comes back whole only if the
    // reader goes by the stated length and does not search for line ends.
    sent.title = "title 3\nabc\n";
    sent.message = std::string("To: a@b.c\r\n\n\x01\x7f\xff", 14) + std::string(300 << 10, 'x');
    // A zero byte at the end would be lost if the value were handled as a C string.
    sent.message += '\0';
    sent.buttons = {"", "button 2\nOK", "\xc3\xa9"};
    BoxRequest read;
    std::string why;
    ASSERT_TRUE(ReadFromPipe(EncodeBoxRequest(sent), read, why)) << why;
    EXPECT_EQ(read.parent, sent.parent);
    EXPECT_EQ(read.width, sent.width);
    EXPECT_EQ(read.height, sent.height);
    EXPECT_EQ(read.areaX, sent.areaX);
    EXPECT_EQ(read.areaY, sent.areaY);
    EXPECT_EQ(read.areaWidth, sent.areaWidth);
    EXPECT_EQ(read.areaHeight, sent.areaHeight);
    EXPECT_EQ(read.title, sent.title);
    EXPECT_EQ(read.message, sent.message);
    EXPECT_EQ(read.buttons, sent.buttons);

    BoxRequest bare;
    bare.buttons = {"OK"};
    // The same BoxRequest is read into again, so the zeros and the empty title below show that
    // nothing of the first request is left in it.
    ASSERT_TRUE(ReadFromPipe(EncodeBoxRequest(bare), read, why)) << why;
    EXPECT_EQ(read.parent, 0u);
    EXPECT_EQ(read.width, 0);
    EXPECT_EQ(read.areaWidth, 0);
    EXPECT_EQ(read.title, "");
}

TEST(MessageBoxRequest, ADamagedOrOversizedRequestIsRefusedWithWhy)
{
    BoxRequest box;
    box.title = "Title";
    box.buttons = {"OK"};
    const std::string good = EncodeBoxRequest(box);
    // A request is a first line with the byte count of the rest, then fields of a name, a length
    // and a value. The counts match unless the count is the point: "title 1\nT\n" is 8 + 2 = 10
    // bytes. Otherwise a case would fail as ended early and not for its own reason. The oversized
    // case has no body, yet is refused for its first line, so the size is checked before the rest
    // is read.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"nothing", "", "the request ended early"},
        {"cut short", good.substr(0, good.size() - 3), "the request ended early"},
        {"another program's", "Quelt 12\n", "it is not a box's request"},
        {"a long first line", std::string(200, 'Q'), "its first line is too long"},
        {"larger than a box takes", "QueltMessageBox " + std::to_string(kMaxBoxRequestBytes + 1) + "\n",
         "it is not a box's request"},
        {"a size that is no number", "QueltMessageBox -5\n", "it is not a box's request"},
        {"no button", "QueltMessageBox 10\ntitle 1\nT\n", "no button"},
        {"an unknown field", "QueltMessageBox 22\nbutton 1\nO\ncolour 1\nr\n",
         "unknown or damaged field \"colour\""},
        {"a field longer than the rest", "QueltMessageBox 12\nbutton 99\nO\n", "a damaged field at byte 0"},
        {"no line after a value", "QueltMessageBox 12\nbutton 2\nOKx", "a damaged field at byte 0"},
        {"a width that is no number", "QueltMessageBox 22\nwidth 2\n-1\nbutton 1\nO\n",
         "unknown or damaged field \"width\""},
        {"an area of three numbers", "QueltMessageBox 24\narea 5\n1 2 3\nbutton 1\nO\n",
         "unknown or damaged field \"area\""},
        {"an area of five numbers", "QueltMessageBox 28\narea 9\n1 2 3 4 5\nbutton 1\nO\n",
         "unknown or damaged field \"area\""},
        {"an area off the screen", "QueltMessageBox 27\narea 8\n-1 0 3 4\nbutton 1\nO\n",
         "unknown or damaged field \"area\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BoxRequest read;
        std::string why;
        EXPECT_FALSE(ReadFromPipe(c.bytes, read, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}
} // namespace
