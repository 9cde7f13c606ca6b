#pragma once
// What the plugin stand-ins need of the rest of the player: the folders they
// write into and a few calls into the shell and the renderer
// (PluginHostServices, which the engine bridge installs at start-up). The
// inert defaults let the plugins work in tests and headless runs.

#include "Runtime/Utilities/ServiceSlot.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The user's data folder and the documents folder. Defaults: the saved
// preferences' folder (GetPreferencesFolder) and its "Documents" sub-folder.
// Folders are created when first written to.
void SetPluginFolders(const std::string& dataFolder, const std::string& documentsFolder);
std::string GetPluginDataFolder();
std::string GetPluginDocumentsFolder();

// The calls into the shell and the renderer, reached through
// ServiceSlot<PluginHostServices>. The base class does nothing and refuses
// screenshots (reported).
class PluginHostServices
{
public:
    virtual ~PluginHostServices() = default;

    // Pauses (true) or resumes (false) the player while a modal view is shown.
    virtual void PausePlayer(bool pause) {}
    // Turns multisampling of the window surface on or off.
    virtual void SetSurfaceMSAA(bool enable, int samples) {}
    // Writes the current frame as a PNG file; false when it could not.
    virtual bool WriteScreenshot(const std::string& path);
    // Whether a plugin's answer to the named object has anyone to hear it
    // (the player: an object of the running game); answers to none are not
    // sent. The default lets every answer go.
    virtual bool HasMessageListener(const char* object) { return true; }
};

// Queues a plugin's answer for the named game object (QueueScriptMessage)
// when HasMessageListener says it has anyone to hear it; an answer to none
// is left unsent (main thread).
void QueuePluginAnswer(const char* object, const char* method, const std::string& argument);

// Keeps the player paused while a plugin's modal view is up (main thread):
// the first of them pauses it, and it resumes when the last goes. A view
// that answers later keeps its pause with its answer.
class ModalViewPause
{
public:
    ModalViewPause();
    ~ModalViewPause();
    ModalViewPause(const ModalViewPause&) = delete;
    ModalViewPause& operator=(const ModalViewPause&) = delete;
};

// How a plugin's own file (its state in the user's data folder) was found.
enum class PluginFileState
{
    kAbsent,     // no file: start afresh
    kRead,       // the text was read
    kSetAside,   // not a regular file, or too large: reported and moved aside
    kUnreadable, // there, but it cannot be read nor moved aside: reported, left as it is and never
                 // written over
};

// Reads the plugin's file at path, a regular file of at most maxBytes, into
// text. Any other file there is reported in one line naming it and why
// (`description` names it: "game service file") and is kept as a damaged
// copy (MoveToDamagedCopy: "<path>.damaged", or ".damaged.2" and on when
// earlier copies are there; the line names it) (kSetAside), or left where
// it is when it cannot be read or moved (kUnreadable).
PluginFileState ReadPluginFile(const std::string& path, const char* description, std::uint64_t maxBytes,
                               std::string& text);

// Reports a plugin file whose contents are damaged (why) in one line and
// keeps it as a damaged copy (named in the line); partlyKept says that what
// could be read of it is used. False when it could not be moved: then it
// must not be written over.
bool SetPluginFileAside(const std::string& path, const char* description, const std::string& why,
                        bool partlyKept);

// Parses a plugin file's text: a JSON object nested at most maxDepth deep,
// no object in it naming a member twice. Empty when it is one, else why the
// text is damaged, a repeated member named as PrintableText shows it (`out`
// then holds what could be read: the object, the last of a repeated member
// kept, or an empty object).
std::string ParsePluginJsonObject(const std::string& text, int maxDepth, nlohmann::json& out);

// What a plugin file held that its reader does not keep: the first few
// named, and how many.
class PluginFileLeftOut
{
public:
    void Add(const std::string& what);
    size_t Count() const { return m_Count; }
    // Empty when nothing was left out, else one line's worth:
    // "unknown or of the wrong type: "a", "b", "c" and 2 more", the names as
    // PrintableText shows them (the file's own bytes).
    std::string Describe() const;

private:
    std::vector<std::string> m_First;
    size_t m_Count = 0;
};

// Copies into `to` the members of `from` (an object) that `keep` accepts,
// noting each other one in leftOut as `where` followed by its name. keep
// sees the name, the value and `to`, and copies what it accepts itself
// (whole, or only the part it knows).
void KeepKnownMembers(
    const nlohmann::json& from, nlohmann::json& to, const std::string& where, PluginFileLeftOut& leftOut,
    const std::function<bool(const std::string&, const nlohmann::json&, nlohmann::json&)>& keep);

// Resolves a path a script passed so that it stays inside the documents
// folder: a relative path is taken from that folder, an absolute one must
// lie in it. "..", symbolic links and absolute paths cannot lead out.
// Reports and returns false otherwise, and when the folder is another
// player's (UserDataWriteRefusal): the path is one to write.
bool ResolvePathInDocuments(const char* scriptPath, std::string& out);

// Creates the folder and replaces the file atomically
// (WriteBytesToFileAtomically). Reports and returns false on failure, with
// the reason in *why when given.
bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* why = nullptr);

// A malloc'ed copy of text, for strings handed back to scripts (the caller
// frees it); null stays null.
char* CopyStringForScript(const char* text);
char* CopyStringForScript(const std::string& text);

// Text from a plugin argument: null reads as empty.
inline std::string PluginText(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}
