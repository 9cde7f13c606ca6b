#include "PlatformDependent/NativePlugins/NativePluginHost.h"

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace
{
Mutex& FolderMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
std::string gDataFolder;
std::string gDocumentsFolder;

void EnsureFolders()
{
    if (gDataFolder.empty())
        gDataFolder = GetPreferencesFolder();
    if (gDocumentsFolder.empty())
        gDocumentsFolder = gDataFolder + "/Documents";
}

// True when `inner` is `outer` or lies below it (both normalised).
bool IsInside(const fs::path& inner, const fs::path& outer)
{
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
    {
        if (o->empty() && std::next(o) == outer.end())
            return true; // trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}
int gModalViews = 0;
} // namespace

void SetPluginFolders(const std::string& dataFolder, const std::string& documentsFolder)
{
    Mutex::AutoLock lock(FolderMutex());
    gDataFolder = dataFolder;
    gDocumentsFolder = documentsFolder;
}

std::string GetPluginDataFolder()
{
    Mutex::AutoLock lock(FolderMutex());
    EnsureFolders();
    return gDataFolder;
}

std::string GetPluginDocumentsFolder()
{
    Mutex::AutoLock lock(FolderMutex());
    EnsureFolders();
    return gDocumentsFolder;
}

bool PluginHostServices::WriteScreenshot(const std::string& path)
{
    ErrorString(Format("Cannot write screenshot %s: no renderer is available", PrintablePath(path).c_str()));
    return false;
}

void QueuePluginAnswer(const char* object, const char* method, const std::string& argument)
{
    if (ServiceSlot<PluginHostServices>::Get().HasMessageListener(object))
        QueueScriptMessage(object, method, argument.c_str());
}

namespace
{
// Moves the file to a damaged copy: empty when it was moved (*copy names the
// copy, and the oldest copy dropped to make room, if any, as a line shows
// them), else why not.
std::string MovePluginFileAside(const std::string& path, std::string* copy)
{
    const std::string inUse = UserDataWriteRefusal(path);
    if (!inUse.empty())
        return inUse;
    std::string made, dropped;
    const int error = MoveToDamagedCopy(path, &made, &dropped);
    if (error != 0)
        return std::strerror(error);
    *copy = PrintablePath(made);
    if (!dropped.empty())
        *copy += Format(" (the oldest damaged copy, %s, is dropped)", PrintablePath(dropped).c_str());
    return std::string();
}

// The deepest nesting of arrays and objects in JSON text.
int JsonNestingDepth(const std::string& text)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}')
            --depth;
    }
    return deepest;
}
} // namespace

PluginFileState ReadPluginFile(const std::string& path, const char* description, std::uint64_t maxBytes,
                               std::string& text)
{
    FileOpenError error;
    if (ReadRegularFile(path, maxBytes, &text, &error))
        return PluginFileState::kRead;
    if (error.failure == FileOpenFailure::kMissing)
        return PluginFileState::kAbsent;
    const std::string why = error.Describe();
    if (error.failure == FileOpenFailure::kNotRegular || error.failure == FileOpenFailure::kTooLarge)
    {
        std::string copy;
        const std::string moveFailure = MovePluginFileAside(path, &copy);
        if (moveFailure.empty())
        {
            ErrorString(Format("The %s %s is not used: %s. It is kept as %s and a new one is started",
                               description, PrintablePath(path).c_str(), why.c_str(), copy.c_str()));
            return PluginFileState::kSetAside;
        }
        ErrorString(Format("The %s %s is not used: %s. It cannot be moved aside (%s), so nothing is saved "
                           "to it",
                           description, PrintablePath(path).c_str(), why.c_str(), moveFailure.c_str()));
        return PluginFileState::kUnreadable;
    }
    ErrorString(Format("The %s %s cannot be read: %s. It is left as it is and nothing is saved to it",
                       description, PrintablePath(path).c_str(), why.c_str()));
    return PluginFileState::kUnreadable;
}

bool SetPluginFileAside(const std::string& path, const char* description, const std::string& why,
                        bool partlyKept)
{
    std::string copy;
    const std::string moveFailure = MovePluginFileAside(path, &copy);
    const char* start = partlyKept ? "what could be read is used" : "a new one is started";
    if (moveFailure.empty())
    {
        ErrorString(Format("The %s %s is damaged (%s); %s, and the damaged file is kept as %s", description,
                           PrintablePath(path).c_str(), why.c_str(), start, copy.c_str()));
        return true;
    }
    ErrorString(
        Format("The %s %s is damaged (%s); %s, but it cannot be moved aside (%s), so nothing is saved "
               "to it",
               description, PrintablePath(path).c_str(), why.c_str(), start, moveFailure.c_str()));
    return false;
}

namespace
{
// Builds the value from the library's events as its own reader does, and
// names the first member an object gives twice. Each key is looked up once
// in its object's map, as the plain reader does to place it, so the check
// costs nothing more whatever the shape: no scan of earlier members or of
// the parent when an object closes.
class PluginJsonBuilder
{
public:
    using json = nlohmann::json;

    explicit PluginJsonBuilder(json& root) : m_Root(root) {}

    bool null() { return Place(json()) != nullptr; }
    bool boolean(bool value) { return Place(json(value)) != nullptr; }
    bool number_integer(json::number_integer_t value) { return Place(json(value)) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return Place(json(value)) != nullptr; }
    bool number_float(json::number_float_t value, const json::string_t&)
    {
        return Place(json(value)) != nullptr;
    }
    bool string(json::string_t& value) { return Place(json(std::move(value))) != nullptr; }
    bool binary(json::binary_t& value) { return Place(json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t)
    {
        m_Open.push_back(Place(json::object()));
        return true;
    }
    bool key(json::string_t& name)
    {
        // try_emplace leaves the name as it is when the member is there.
        auto [member, added] = m_Open.back()->get_ref<json::object_t&>().try_emplace(std::move(name));
        if (!added && m_Repeated.empty())
            m_Repeated = member->first;
        m_Member = &member->second;
        return true;
    }
    bool end_object()
    {
        m_Open.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        m_Open.push_back(Place(json::array()));
        return true;
    }
    bool end_array()
    {
        m_Open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&)
    {
        m_Failed = true;
        return false;
    }

    bool Failed() const { return m_Failed; }
    // The first member given twice in one object, or empty.
    const std::string& Repeated() const { return m_Repeated; }

private:
    // Puts a value where the text has it: the root, the next element of the
    // open array or the member last named (the last of a repeat is kept).
    json* Place(json&& value)
    {
        if (m_Open.empty())
        {
            m_Root = std::move(value);
            return &m_Root;
        }
        json& parent = *m_Open.back();
        if (parent.is_array())
        {
            json::array_t& elements = parent.get_ref<json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_Member = std::move(value);
        return m_Member;
    }

    json& m_Root;
    std::vector<json*> m_Open; // the arrays and objects not closed yet
    json* m_Member = nullptr;  // the value of the member last named
    std::string m_Repeated;
    bool m_Failed = false;
};
} // namespace

// A member's name as a line shows it, at most (PrintableText): the file's own
// text.
constexpr size_t kMaxShownMemberBytes = 64;

std::string ParsePluginJsonObject(const std::string& text, int maxDepth, nlohmann::json& out)
{
    using nlohmann::json;
    // The nesting is checked first: the parser would build any depth.
    if (JsonNestingDepth(text) > maxDepth)
    {
        out = json::object();
        return Format("nested deeper than %d levels", maxDepth);
    }
    // The library keeps the last of a repeated member without a word: the
    // builder names it.
    out = json();
    PluginJsonBuilder builder(out);
    if (!json::sax_parse(text, &builder) || builder.Failed() || !out.is_object())
    {
        out = json::object();
        return "it is not a JSON object";
    }
    if (!builder.Repeated().empty())
        return Format("the member \"%s\" is given more than once",
                      PrintableText(builder.Repeated(), kMaxShownMemberBytes).c_str());
    return std::string();
}

void PluginFileLeftOut::Add(const std::string& what)
{
    if (m_First.size() < 3)
        m_First.push_back(what);
    ++m_Count;
}

std::string PluginFileLeftOut::Describe() const
{
    if (m_Count == 0)
        return std::string();
    std::string text = "unknown or of the wrong type: ";
    for (size_t i = 0; i < m_First.size(); ++i)
        text += (i == 0 ? "\"" : ", \"") + PrintableText(m_First[i], kMaxShownMemberBytes) + "\"";
    if (m_Count > m_First.size())
        text += Format(" and %zu more", m_Count - m_First.size());
    return text;
}

void KeepKnownMembers(
    const nlohmann::json& from, nlohmann::json& to, const std::string& where, PluginFileLeftOut& leftOut,
    const std::function<bool(const std::string&, const nlohmann::json&, nlohmann::json&)>& keep)
{
    for (auto& [name, value] : from.items())
        if (!keep(name, value, to))
            leftOut.Add(where + name);
}

bool ResolvePathInDocuments(const char* scriptPath, std::string& out)
{
    if (scriptPath == nullptr || scriptPath[0] == '\0')
    {
        ErrorString("An empty path was given where a file in the documents folder is expected");
        return false;
    }
    std::error_code ec;
    fs::path documents = fs::weakly_canonical(fs::absolute(GetPluginDocumentsFolder(), ec), ec);
    if (ec)
    {
        ErrorString(Format("The documents folder cannot be resolved: %s", ec.message().c_str()));
        return false;
    }
    fs::path p(scriptPath);
    if (p.is_relative())
        p = documents / p;
    // weakly_canonical follows the links of the parts that exist, so a link
    // inside the documents folder cannot point the path out of it.
    fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec || !IsInside(resolved.lexically_normal(), documents.lexically_normal()) || resolved == documents)
    {
        ErrorString(Format("The path %s is outside the documents folder", PrintablePath(scriptPath).c_str()));
        return false;
    }
    // Every path resolved here is written; another player's folder is left as it is.
    const std::string inUse = UserDataWriteRefusal(resolved.string());
    if (!inUse.empty())
    {
        ErrorString(Format("%s is not written: %s", PrintablePath(resolved.string()).c_str(), inUse.c_str()));
        return false;
    }
    out = resolved.string();
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* why)
{
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    std::string error;
    if (WriteBytesToFileAtomically(contents.data(), contents.size(), path, &error))
        return true;
    ErrorString(Format("Cannot write %s: %s", PrintablePath(path).c_str(), error.c_str()));
    if (why != nullptr)
        *why = error;
    return false;
}

char* CopyStringForScript(const char* text)
{
    return text != nullptr ? strdup(text) : nullptr;
}

char* CopyStringForScript(const std::string& text)
{
    return strdup(text.c_str());
}

ModalViewPause::ModalViewPause()
{
    if (gModalViews++ == 0)
        ServiceSlot<PluginHostServices>::Get().PausePlayer(true);
}

ModalViewPause::~ModalViewPause()
{
    if (--gModalViews == 0)
        ServiceSlot<PluginHostServices>::Get().PausePlayer(false);
}
