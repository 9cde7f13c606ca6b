/*
 * Turns the text of an input script into a list of timed events and plays them into a
 * ShellEventSink. Load reads the file and hands its text to Parse, which makes at most one event
 * of each line and sorts the list by frame count. DeliverDue then walks the list forward from a
 * stored position as the run's frame count grows, so an event goes out once. Parsing again
 * replaces the events and starts from the beginning.
 */
#include "PlatformDependent/Linux/InputScript.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
// Bigger than any run; keeps the frame count away from overflow.
constexpr std::uint64_t kMaxFrame = 1000000000ull;
// Larger than a script has any use for; guards against runaway input.
constexpr size_t kMaxScriptBytes = 16u * 1024u * 1024u;
// Lines that cannot be read are named up to this many; one line counts the
// rest.
constexpr int kMaxReportedLines = 10;
// A word of the script quoted in a report is cut after this many bytes.
constexpr size_t kMaxShownWordBytes = 40;

// A word of the script as a report shows it (PrintableText).
std::string ShownWord(const std::string& word)
{
    return PrintableText(word, kMaxShownWordBytes);
}

// Digits only, since strtoull alone would also take a sign or leading blanks. Ten characters are
// enough for the limit of 1000000000 and cannot overflow 64 bits: 9999999999 converts correctly
// and is then refused by the limit. Leading zeros count towards the ten.
bool ParseFrame(const std::string& word, std::uint64_t& out)
{
    if (word.empty() || word.size() > 10)
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    out = std::strtoull(word.c_str(), nullptr, 10);
    return out <= kMaxFrame;
}

bool ParseFloat(const std::string& word, float& out)
{
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // The whole word must be the number, so 1.5x is refused. strtod also accepts inf and nan,
    // which isfinite turns away, and reports a value such as 1e999 through errno, which is why
    // errno is cleared first. Sizes up to 1e7 pass.
    if (end != word.c_str() + word.size() || errno == ERANGE || !std::isfinite(value) ||
        std::fabs(value) > 1e7)
        return false;
    out = static_cast<float>(value);
    return true;
}

// Four digits at most keep atoi within range. A minus sign is refused, which matters to the
// receiver: LinuxApplication uses -1 to mean that no finger is on the keyboard.
bool ParseFinger(const std::string& word, int& out)
{
    if (word.empty() || word.size() > 4)
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    out = std::atoi(word.c_str());
    return true;
}

// Names match exactly, in lower case; for an unknown word out is left as it was.
bool ParsePhase(const std::string& word, TouchPhase& out)
{
    static const struct
    {
        const char* name;
        TouchPhase phase;
    } kPhases[] = {{"began", kTouchBegan},
                   {"moved", kTouchMoved},
                   {"stationary", kTouchStationary},
                   {"ended", kTouchEnded},
                   {"canceled", kTouchCanceled}};
    for (const auto& p : kPhases)
        if (word == p.name)
        {
            out = p.phase;
            return true;
        }
    return false;
}

bool ParseLifeCycle(const std::string& word, LifeCycleEvent& out)
{
    static const struct
    {
        const char* name;
        LifeCycleEvent event;
    } kEvents[] = {
        {"resign", LifeCycleEvent::kResignActive},         {"become", LifeCycleEvent::kBecomeActive},
        {"foreground", LifeCycleEvent::kEnterForeground},  {"background", LifeCycleEvent::kEnterBackground},
        {"memorywarning", LifeCycleEvent::kMemoryWarning}, {"terminate", LifeCycleEvent::kTerminate}};
    for (const auto& e : kEvents)
        if (word == e.name)
        {
            out = e.event;
            return true;
        }
    return false;
}

bool ParseKey(const std::string& word, KeyboardKey& out)
{
    static const struct
    {
        const char* name;
        KeyboardKey key;
    } kKeys[] = {{"backspace", KeyboardKey::kBackspace},
                 {"return", KeyboardKey::kReturn},
                 {"done", KeyboardKey::kDone},
                 {"dismiss", KeyboardKey::kDismiss}};
    for (const auto& k : kKeys)
        if (word == k.name)
        {
            out = k.key;
            return true;
        }
    return false;
}

bool ParseTiltKey(const std::string& word, TiltKey& out)
{
    static const struct
    {
        const char* name;
        TiltKey key;
    } kKeys[] = {
        {"right", TiltKey::kRight}, {"left", TiltKey::kLeft}, {"up", TiltKey::kUp}, {"down", TiltKey::kDown}};
    for (const auto& k : kKeys)
        if (word == k.name)
        {
            out = k.key;
            return true;
        }
    return false;
}

// Reads one line into an event; the reason when it cannot.
std::string ParseLine(const std::string& line, InputScript::Event& event)
{
    // Blanks of any number separate the words. With a frame count alone on the line, kind stays
    // empty and falls through to the last check below.
    std::istringstream in(line);
    std::string frameWord, kind;
    in >> frameWord >> kind;
    if (!ParseFrame(frameWord, event.frame))
        return "expected a frame count (0 to 1000000000) first";
    std::vector<std::string> args;
    // Handled before the line is split into words, because splitting would lose the blanks inside
    // the typed text.
    if (kind == "text")
    {
        // The rest of the line after one space, as typed.
        const size_t at = line.find("text") + 4;
        event.kind = InputScript::Kind::kText;
        // The frame count holds only digits, so the first "text" found is the event's name. For
        // "12 text  hi" it starts at 3, at is 7 and the substring begins at 8: one of the two
        // spaces is dropped and " hi" is typed. Trailing blanks are kept too.
        event.text = at < line.size() ? line.substr(at + 1) : std::string();
        if (event.text.empty())
            return "text needs something to type";
        return std::string();
    }
    for (std::string word; in >> word;)
        args.push_back(word);

    if (kind == "touch")
    {
        event.kind = InputScript::Kind::kTouch;
        if (args.size() != 4)
            return "touch needs a phase, a finger, x and y";
        if (!ParsePhase(args[0], event.phase))
            return "unknown touch phase '" + ShownWord(args[0]) + "'";
        if (!ParseFinger(args[1], event.finger))
            return "finger must be a number from 0 to 9999";
        if (!ParseFloat(args[2], event.values[0]) || !ParseFloat(args[3], event.values[1]))
            return "touch point must be two finite numbers";
        return std::string();
    }
    if (kind == "accel")
    {
        event.kind = InputScript::Kind::kAcceleration;
        if (args.size() != 3)
            return "accel needs x, y and z";
        for (int i = 0; i < 3; ++i)
            if (!ParseFloat(args[static_cast<size_t>(i)], event.values[i]))
                return "acceleration must be three finite numbers";
        return std::string();
    }
    if (kind == "tilt")
    {
        event.kind = InputScript::Kind::kTilt;
        if (args.size() != 2)
            return "tilt needs right and up";
        // The range is checked only after the word has parsed, so it looks at a value that was
        // really read; -1 and 1 themselves are allowed.
        for (int i = 0; i < 2; ++i)
            if (!ParseFloat(args[static_cast<size_t>(i)], event.values[i]) ||
                std::fabs(event.values[i]) > 1.0f)
                return "tilt must be two numbers from -1 to 1";
        return std::string();
    }
    if (kind == "key")
    {
        event.kind = InputScript::Kind::kKey;
        if (args.size() != 1 || !ParseKey(args[0], event.key))
            return "key needs one of backspace, return, done, dismiss";
        return std::string();
    }
    if (kind == "press" || kind == "release")
    {
        event.kind = InputScript::Kind::kTiltKey;
        // Both words make the same kind of event; only held tells a press from a release.
        event.held = kind == "press";
        if (args.size() != 1 || !ParseTiltKey(args[0], event.tiltKey))
            return kind + " needs one of right, left, up, down";
        return std::string();
    }
    if (kind == "back")
    {
        event.kind = InputScript::Kind::kBack;
        return args.empty() ? std::string() : "'back' takes no arguments";
    }
    // What is left must be a life-cycle event, whose name is the event word itself.
    event.kind = InputScript::Kind::kLifeCycle;
    // An unknown word may hold any bytes and goes through ShownWord; the message further down can
    // quote kind as it is, because there it has matched a known name.
    if (!ParseLifeCycle(kind, event.lifeCycle))
        return kind.empty() ? "expected an event after the frame count"
                            : "unknown event '" + ShownWord(kind) + "'";
    if (!args.empty())
        return "'" + kind + "' takes no arguments";
    return std::string();
}
} // namespace

bool InputScript::Load(const std::string& path)
{
    std::string text;
    FileOpenError error;
    // A failed read returns before Parse, so events from an earlier load stay in place.
    if (!ReadRegularFile(path, kMaxScriptBytes, &text, &error))
    {
        if (error.failure == FileOpenFailure::kNotRegular && error.error == EISDIR)
            ErrorString(Format("Input script %s is a folder, not a file", PrintablePath(path).c_str()));
        else if (error.failure == FileOpenFailure::kTooLarge)
            ErrorString(Format("Input script %s is larger than %zu bytes", PrintablePath(path).c_str(),
                               kMaxScriptBytes));
        else
            ErrorString(Format("Input script %s could not be opened: %s", PrintablePath(path).c_str(),
                               error.Describe().c_str()));
        return false;
    }
    Parse(text, path);
    return true;
}

void InputScript::Parse(const std::string& text, const std::string& name)
{
    m_Events.clear();
    m_Next = 0;
    std::istringstream in(text);
    int lineNumber = 0;
    int badLines = 0, lastBadLine = 0;
    const auto skip = [&](const std::string& problem)
    {
        // Noted for lines past the reporting limit as well, since the closing summary names the
        // last one. With 13 bad lines, ten are reported singly and the summary counts 3 more.
        lastBadLine = lineNumber;
        if (++badLines <= kMaxReportedLines)
            ErrorString(Format("Input script %s line %d: %s; skipped", PrintablePath(name).c_str(),
                               lineNumber, problem.c_str()));
    };
    for (std::string line; std::getline(in, line);)
    {
        ++lineNumber;
        // getline leaves the carriage return of a CRLF line ending, which would otherwise become
        // part of the typed text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // Comes after the comment test, so a comment line may hold a NUL without being reported.
        if (line.find('\0') != std::string::npos)
        {
            skip("contains a NUL byte");
            continue;
        }
        Event event;
        // Only the indentation is cut off; blanks at the end stay, as a text event types them.
        const std::string problem = ParseLine(line.substr(first), event);
        if (!problem.empty())
        {
            skip(problem);
            continue;
        }
        m_Events.push_back(std::move(event));
    }
    if (badLines > kMaxReportedLines)
        ErrorString(
            Format("Input script %s: %d more lines cannot be read and are skipped (the last is line %d)",
                   PrintablePath(name).c_str(), badLines - kMaxReportedLines, lastBadLine));
    // DeliverDue stops at the first event that is not yet due, so an unsorted list would hold back
    // events behind a later one.
    std::stable_sort(m_Events.begin(), m_Events.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
}

void InputScript::DeliverDue(std::uint64_t framesRun, ShellEventSink& sink)
{
    while (m_Next < m_Events.size() && m_Events[m_Next].frame <= framesRun)
    {
        // The position moves on before the sink is called, so IsFinished is already true while the
        // last event is handled. The sink must not parse this script again from inside the call:
        // that would clear the list e refers to.
        const Event& e = m_Events[m_Next++];
        // Each case reads only the fields ParseLine filled for that kind; the others still have
        // their defaults.
        switch (e.kind)
        {
        case Kind::kTouch:
            sink.Touch(e.phase, e.finger, e.values[0], e.values[1]);
            break;
        case Kind::kAcceleration:
            sink.Acceleration(e.values[0], e.values[1], e.values[2]);
            break;
        case Kind::kTilt:
            sink.ScriptTilt(e.values[0], e.values[1]);
            break;
        case Kind::kLifeCycle:
            sink.LifeCycle(e.lifeCycle);
            break;
        case Kind::kText:
            sink.KeyboardText(e.text);
            break;
        case Kind::kKey:
            sink.KeyboardKeyPressed(e.key);
            break;
        case Kind::kBack:
            sink.BackKeyPressed();
            break;
        case Kind::kTiltKey:
            sink.TiltKeyChanged(e.tiltKey, e.held);
            break;
        }
    }
}
