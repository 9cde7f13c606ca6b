/*
 * Runs a game service for one local player, with sign-in, leaderboards and achievements kept in a
 * JSON file. Get chooses the instance for the folders in force; its constructor reads the
 * configuration with names and formats, then the saved state, and creates the background writer. A
 * request checks the sign-in, reads or changes m_State and queues its answer to a script object
 * under a method name. Score and achievement changes are made under the writer's state lock and
 * followed by Save, which leaves the writing to the background. Match requests are answered with a
 * failure at once.
 */
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using nlohmann::json;

// The script objects that receive the answers. They are matched by name, so a rename here must be
// repeated in the scripts.
const char* const kGameServiceManagerObject = "GameServiceManager";
const char* const kMultiplayerManagerObject = "MultiplayerManager";

namespace
{
// These texts reach scripts as the reason in a failure message.
const char* const kNotSignedIn = "The local player is not signed in.";
const char* const kUnavailable = "The game service is not available on this device.";
const char* const kNoMatches = "Multiplayer matches are not available on this device.";
// Scores older than a week only matter as the all-time best.
const double kWeekSeconds = 7.0 * 24.0 * 3600.0;
// Counts per category and includes the all-time best. KnownState applies the same limit when the
// file is read.
const size_t kMaxRecentScores = 1000;

// Uses the wall clock rather than a steady one, because the dates are saved and compared again in
// later runs.
double SecondsSinceEpoch()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Gives "L:" and 16 hexadecimal digits; the number 255 would become L:00000000000000ff. Load calls
// it only when the file has no identifier, so a player keeps the same one.
std::string NewPlayerIdentifier()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> dist;
    return Format("L:%016llx", dist(device));
}

// Falls back to "Player" when USER is unset or empty.
std::string DefaultAlias()
{
    const char* user = getenv("USER");
    return user != nullptr && user[0] != '\0' ? std::string(user) : std::string("Player");
}

// Shows the service's board in a box; the player stays paused until it is closed.
void ShowBoard(const std::string& title, const std::string& text)
{
    // The callback owns the pause through its capture, so the pause lasts as long as the presenter
    // holds the callback and needs no release of its own.
    ServiceSlot<DialogPresenter>::Get().ShowChoice(title, text, {"Done"},
                                                   [view = std::make_shared<ModalViewPause>()](int) {});
}

// These windows are counted back from now, not calendar days or weeks. Any scope other than 0 or 1
// has no limit, since no age is greater than infinity.
double ScopeSeconds(int timeScope)
{
    switch (timeScope)
    {
    case 0:
        return 24.0 * 3600.0;
    case 1:
        return kWeekSeconds;
    default:
        return INFINITY;
    }
}

// Reads a JSON value of the expected kind, or the fallback.
double NumberAt(const json& object, const char* key, double fallback)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}
// Empty when the member is missing or not a whole number. A value written as 5.0 parses as
// floating point and does not count.
std::optional<int64_t> IntegerAt(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int64_t>();
}

// Text of a value; bytes that are not UTF-8 are replaced instead of failing.
std::string Dump(const json& value, int indent = -1)
{
    // An indent of -1 gives a single line, which the script messages use; the state file is
    // written with an indent of 2.
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// A name of the file (an alias, a board, an achievement) as a console line
// shows it, at most: the sign-in line through PrintableText, the dumps below.
constexpr size_t kMaxShownNameBytes = 64;

// The file's values as a console line shows them: every string and member
// name longer than kMaxShownNameBytes cut there (at a character's start)
// and "..." after it, and every character past ASCII as \uXXXX (the C1
// controls too), as the JSON escapes the others. Names are cut only as they
// are written out, so members whose names share their start each show.
std::string DumpForConsole(const json& value)
{
    const auto text = [](const std::string& name)
    {
        std::string shown = name;
        if (shown.size() > kMaxShownNameBytes)
        {
            size_t end = kMaxShownNameBytes;
            // Steps back while the first byte cut off is a UTF-8 continuation byte. If a two-byte
            // character takes bytes 63 and 64, byte 64 is a continuation, so end becomes 63 and
            // the whole character is dropped.
            while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xc0) == 0x80)
                --end;
            shown = shown.substr(0, end) + "...";
        }
        // Dumping the string as JSON adds the quotes and escapes; the true asks for ASCII only.
        return json(shown).dump(-1, ' ', true, json::error_handler_t::replace);
    };
    if (value.is_string())
        return text(value.get_ref<const std::string&>());
    std::string out;
    if (value.is_array())
    {
        // An empty out marks the first element, which gets the bracket instead of a comma. This
        // works because the text of an element is never empty.
        for (const json& element : value)
            out += (out.empty() ? "[" : ",") + DumpForConsole(element);
        return out.empty() ? "[]" : out + "]";
    }
    if (value.is_object())
    {
        for (auto& [name, member] : value.items())
            out += (out.empty() ? "{" : ",") + text(name) + ":" + DumpForConsole(member);
        return out.empty() ? "{}" : out + "}";
    }
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

const char* const kStateFileDescription = "game service file";

// A number the file can hold: text has no infinities.
bool IsFiniteNumber(const json& value)
{
    // Whole numbers are always finite, so only floating-point values need the test.
    return value.is_number() && (!value.is_number_float() || std::isfinite(value.get<double>()));
}

// The state the stand-in keeps, from a file's JSON object: only the members
// it knows, of the kinds it writes.
json KnownState(const json& file, PluginFileLeftOut& leftOut)
{
    // Starts empty and takes over only members that pass, so later code can rely on their kinds. A
    // callback that returns false declines the member.
    json state = json::object();
    KeepKnownMembers(
        file, state, "", leftOut,
        [&](const std::string& key, const json& value, json& to)
        {
            // For the nested objects below, to[key] = json::object() yields a reference to the new
            // member, so the inner call fills it in place.
            if (key == "available" && value.is_boolean())
                to[key] = value;
            else if (key == "player" && value.is_object())
                KeepKnownMembers(value, to[key] = json::object(), "player.", leftOut,
                                 [](const std::string& name, const json& member, json& player)
                                 {
                                     // Both members have to be strings, because Load and the
                                     // getters read them as strings without another check.
                                     if ((name != "playerID" && name != "alias") || !member.is_string())
                                         return false;
                                     player[name] = member;
                                     return true;
                                 });
            else if (key == "scores" && value.is_object())
                KeepKnownMembers(
                    value, to[key] = json::object(), "scores.", leftOut,
                    [&](const std::string& category, const json& list, json& scores)
                    {
                        // scores holds the categories kept so far, so once the limit is reached
                        // the further ones are declined.
                        if (!list.is_array() || scores.size() >= GameServiceStandIn::kMaxCategories)
                            return false;
                        json& kept = scores[category] = json::array();
                        for (const json& entry : list)
                        {
                            // With exactly two members, value and date, there is no room for an
                            // unknown one. The order matters: date is looked up only after
                            // contains has found it, as a const JSON object must not be indexed by
                            // a missing key.
                            const bool sound = entry.is_object() && entry.size() == 2 &&
                                               IntegerAt(entry, "value") && entry.contains("date") &&
                                               IsFiniteNumber(entry["date"]);
                            // ReportScore puts the best score first in each list, so a list that
                            // is too long loses entries from its end and keeps its best.
                            if (sound && kept.size() < kMaxRecentScores)
                                kept.push_back(entry);
                            else
                                leftOut.Add("scores." + category + "[]");
                        }
                        return true;
                    });
            else if (key == "achievements" && value.is_object())
                KeepKnownMembers(value, to[key] = json::object(), "achievements.", leftOut,
                                 [](const std::string& id, const json& entry, json& achievements)
                                 {
                                     // An entry is taken whole or not at all: one unknown member
                                     // or one that is not a number rejects it. An empty object
                                     // passes, and its missing numbers are later read as 0.
                                     bool sound = entry.is_object() &&
                                                  achievements.size() < GameServiceStandIn::kMaxAchievements;
                                     for (auto& [name, member] : entry.items())
                                         sound = sound &&
                                                 (name == "percentComplete" || name == "lastReportedDate") &&
                                                 member.is_number();
                                     if (sound)
                                         achievements[id] = entry;
                                     return sound;
                                 });
            // Files of earlier versions listed the achievements' metadata
            // (an empty list, unless written by hand): the configuration
            // holds it now.
            else if (key != "achievementMetadata" || !value.is_array())
                return false;
            return true;
        });
    return state;
}

// The position of a name is the value of its GameServiceValueFormat, so the order must follow the
// enumeration.
const char* const kValueFormats[] = {"number", "level", "seconds", "count"};
} // namespace

// Replaces the boards and achievements by those in text and returns what was wrong with it, or an
// empty string. Usable entries are kept even when others are refused, so a returned text does not
// mean that nothing was read.
std::string GameServiceConfiguration::Read(const std::string& text)
{
    boards.clear();
    achievements.clear();
    json file;
    const std::string damage = ParsePluginJsonObject(text, kMaxFileDepth, file);
    PluginFileLeftOut leftOut;
    // A list of objects whose string members it knows; `add` takes one.
    auto readList = [&](const json& list, const std::string& where, auto add)
    {
        size_t index = 0;
        for (const json& entry : list)
        {
            // Names the place for the damage report, such as "leaderboards[0]."; the final dot
            // lets member names follow directly. After this line index counts the entries seen, so
            // the test below admits exactly kMaxEntries of them.
            const std::string at = Format("%s[%zu].", where.c_str(), index++);
            if (!entry.is_object() || index > kMaxEntries || !entry.contains("identifier") ||
                !entry["identifier"].is_string() || entry["identifier"].get_ref<const std::string&>().empty())
            {
                // The entry itself is reported, so the final dot is taken off: "leaderboards[0]".
                leftOut.Add(at.substr(0, at.size() - 1));
                continue;
            }
            add(entry, at);
        }
    };
    auto stringMember = [](const json& value, std::string& to)
    {
        if (!value.is_string())
            return false;
        to = value.get<std::string>();
        return true;
    };
    // KeepKnownMembers wants an object to fill, but the values go straight into boards and
    // achievements, so this one is ignored.
    json unused;
    KeepKnownMembers(
        file, unused, "", leftOut,
        [&](const std::string& key, const json& value, json&)
        {
            if (key == "leaderboards" && value.is_array())
                readList(value, key,
                         [&](const json& entry, const std::string& at)
                         {
                             GameServiceBoard board;
                             KeepKnownMembers(
                                 entry, unused, at, leftOut,
                                 [&](const std::string& name, const json& member, json&)
                                 {
                                     if (name == "identifier")
                                         return stringMember(member, board.identifier);
                                     if (name == "title")
                                         return stringMember(member, board.title);
                                     if (name == "unit")
                                         return stringMember(member, board.unit);
                                     if (name != "format" || !member.is_string())
                                         return false;
                                     for (size_t i = 0; i < std::size(kValueFormats); ++i)
                                         if (member == kValueFormats[i])
                                             board.format = static_cast<GameServiceValueFormat>(i);
                                     // True only if the loop found the name. For "level" the
                                     // format was just set to match; an unknown name leaves the
                                     // format as it was, and no format has that name, so the
                                     // member is declined.
                                     return member == kValueFormats[static_cast<size_t>(board.format)];
                                 });
                             boards.push_back(std::move(board));
                         });
            else if (key == "achievements" && value.is_array())
                readList(value, key,
                         [&](const json& entry, const std::string& at)
                         {
                             GameServiceAchievement achievement;
                             KeepKnownMembers(entry, unused, at, leftOut,
                                              [&](const std::string& name, const json& member, json&)
                                              {
                                                  if (name == "identifier")
                                                      return stringMember(member, achievement.identifier);
                                                  if (name == "title")
                                                      return stringMember(member, achievement.title);
                                                  return false;
                                              });
                             achievements.push_back(std::move(achievement));
                         });
            else
                return false;
            return true;
        });
    // Without a title, the identifier is the name.
    for (GameServiceBoard& board : boards)
        if (board.title.empty())
            board.title = board.identifier;
    // Same rule as for the boards, so later code can show a title without testing it.
    for (GameServiceAchievement& achievement : achievements)
        if (achievement.title.empty())
            achievement.title = achievement.identifier;
    // Joins both kinds of damage, the parser's first, as in "parse error; members left out".
    if (!damage.empty())
        return leftOut.Count() == 0 ? damage : damage + "; " + leftOut.Describe();
    return leftOut.Describe();
}

// Zero parts are skipped: 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "1h
// 2min 5s", while 3605 gives "1h 5s". Values below 1, negative ones included, give "0s".
std::string FormatPlayTime(int64_t seconds)
{
    if (seconds < 1)
        return "0s";
    // The game's hours, minutes and seconds suffixes.
    const int64_t parts[] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    const char* const suffixes[] = {"h ", "min ", "s"};
    std::string text;
    for (int i = 0; i < 3; ++i)
        if (parts[i] > 0)
            text += std::to_string(parts[i]) + suffixes[i];
    return text;
}

// Returns the first match, or null for a board that is not configured. The pointer goes into
// boards and is invalid after the next Read.
const GameServiceBoard* GameServiceConfiguration::FindBoard(const std::string& identifier) const
{
    for (const GameServiceBoard& board : boards)
        if (board.identifier == identifier)
            return &board;
    return nullptr;
}

// A board without configuration shows the bare number, so a missing configuration never hides a
// score.
std::string GameServiceConfiguration::FormatScore(const std::string& board, int64_t value) const
{
    const GameServiceBoard* known = FindBoard(board);
    if (known == nullptr)
        return std::to_string(value);
    switch (known->format)
    {
    case GameServiceValueFormat::kLevel:
        // Levels are stored in thousands: 3000 shows as "Level 3", while 3500 and 0 show as plain
        // numbers.
        if (value > 0 && value % 1000 == 0)
            return Format("Level %lld", static_cast<long long>(value / 1000));
        return std::to_string(value);
    case GameServiceValueFormat::kSeconds:
        return FormatPlayTime(value);
    case GameServiceValueFormat::kCount:
    {
        std::string unit = known->unit;
        // Makes the unit singular by dropping a final s: 1 with "coins" gives "1 coin", 5 gives "5
        // coins".
        if (value == 1 && !unit.empty() && unit.back() == 's')
            unit.pop_back();
        return unit.empty() ? std::to_string(value) : std::to_string(value) + " " + unit;
    }
    case GameServiceValueFormat::kNumber:
    default:
        return std::to_string(value);
    }
}

GameServiceStandIn& GameServiceStandIn::Get()
{
    // The state lives in the plugin data folder of the engine start in
    // force, the configuration in its data folder; a later start with
    // other folders reads and writes its own.
    static GameServiceStandIn* s_Instance = nullptr;
    // The instance is identified by both paths, so a change of either one replaces it. A reference
    // from an earlier call is then dangling and must not be kept across engine starts.
    const std::string path = GetPluginDataFolder() + "/GameService.json";
    const std::string& data = GetPlayerDataFolder();
    const std::string configuration =
        data.empty() ? std::string() : data + "/" + kGameServiceConfigurationFile;
    if (s_Instance == nullptr || s_Instance->m_Path != path ||
        s_Instance->m_ConfigurationPath != configuration)
    {
        // The old instance goes first, since its destructor flushes the state file. If only the
        // configuration path changed, the new instance reads the same file and needs those last
        // changes in it.
        delete s_Instance;
        s_Instance = new GameServiceStandIn(path, configuration);
    }
    return *s_Instance;
}

// Leaves the player signed out; only the files are read here. m_Writer is created by Load, so no
// method that saves may run before that.
GameServiceStandIn::GameServiceStandIn(std::string stateFilePath, std::string configurationPath)
    : m_Path(std::move(stateFilePath)), m_ConfigurationPath(std::move(configurationPath)),
      m_Clock(SecondsSinceEpoch), m_State(new json(json::object()))
{
    LoadConfiguration();
    Load();
}

GameServiceStandIn::~GameServiceStandIn()
{
    // The snapshot reaches the writer through m_Writer: done before it goes.
    m_Writer->Flush();
    m_Writer.reset();
    // Last, because the writer's snapshot reads the state until the writer is gone.
    delete m_State;
}

bool GameServiceStandIn::Flush()
{
    return m_Writer->Flush();
}

uint64_t GameServiceStandIn::GetFileWriteCount() const
{
    return m_Writer->GetWriteCount();
}

// An empty function brings back the system clock. The clock dates new reports and also decides
// which scores fall into a time scope.
void GameServiceStandIn::SetClock(std::function<double()> clock)
{
    m_Clock = clock ? std::move(clock) : std::function<double()>(SecondsSinceEpoch);
}

// Fills state with what is usable and returns a description of the damage, empty when there is
// none. It touches no file, so the caller decides what happens to a damaged one.
std::string GameServiceStandIn::ReadStateText(const std::string& text, json& state, bool* partlyRead)
{
    json parsed;
    const std::string damage = ParsePluginJsonObject(text, kMaxStateFileDepth, parsed);
    PluginFileLeftOut leftOut;
    // What could be read of a damaged file is kept (an empty object when
    // nothing could).
    state = KnownState(parsed, leftOut);
    // Tells whether the parser got any member at all, even one that KnownState then left out.
    if (partlyRead != nullptr)
        *partlyRead = !parsed.empty();
    if (damage.empty() || leftOut.Count() == 0)
        return damage.empty() ? leftOut.Describe() : damage;
    return damage + "; " + leftOut.Describe();
}

void GameServiceStandIn::LoadConfiguration()
{
    // Without a data folder there is no configuration, and that is not an error: names and plain
    // numbers are shown.
    if (m_ConfigurationPath.empty())
        return;
    // A data file: reported when it cannot be used, never moved or written.
    std::string text;
    FileOpenError error;
    std::string unreadable;
    if (!ReadRegularFile(m_ConfigurationPath, GameServiceConfiguration::kMaxFileBytes, &text, &error))
        unreadable = error.Describe();
    else
        // A data file that differs from the data build's record is damaged,
        // however well it reads.
        unreadable = GetDataFolderRecord().FindDamage(m_ConfigurationPath);
    if (!unreadable.empty())
    {
        ErrorString(Format("The game service configuration %s cannot be read: %s. Boards and achievements "
                           "show under their identifiers",
                           PrintablePath(m_ConfigurationPath).c_str(), unreadable.c_str()));
        // m_Configuration stays empty, and the service goes on without titles and formats.
        return;
    }
    const std::string damage = m_Configuration.Read(text);
    if (!damage.empty())
        ErrorString(Format("The game service configuration %s is damaged (%s); what could be read is used",
                           PrintablePath(m_ConfigurationPath).c_str(), damage.c_str()));
}

void GameServiceStandIn::Load()
{
    json& state = *m_State;
    // Temporaries of writes cut short (the process was killed) go.
    RemoveStaleTemporaryFiles(m_Path);
    std::string text, savedText;
    // Why the file must stay as it is (it could not be read or moved aside).
    std::string keepFile;
    // A result other than unreadable or read leaves text unused, and the state starts out empty.
    const PluginFileState found = ReadPluginFile(m_Path, kStateFileDescription, kMaxStateFileBytes, text);
    if (found == PluginFileState::kUnreadable)
        keepFile = "it could not be read at start, so it was not replaced";
    else if (found == PluginFileState::kRead)
    {
        bool partlyRead = false;
        const std::string damage = ReadStateText(text, state, &partlyRead);
        // Only an undamaged file's text is remembered as the file's content. After damage
        // savedText stays empty, so the repaired state counts as different and gets written.
        if (damage.empty())
            savedText = std::move(text);
        else if (!SetPluginFileAside(m_Path, kStateFileDescription, damage, partlyRead))
            keepFile = "it is damaged and could not be kept aside, so it was not replaced";
    }
    // What the file did not have starts afresh.
    const char* objects[] = {"player", "scores", "achievements"};
    // Afterwards these three objects always exist, so the other methods index them without
    // testing.
    for (const char* key : objects)
        if (!state.contains(key))
            state[key] = json::object();
    json& player = state["player"];
    // An empty identifier is replaced as well, because it would match an empty entry in
    // LoadPlayerData. The alias below is only filled in when it is missing.
    if (!player.contains("playerID") || player["playerID"].get<std::string>().empty())
        player["playerID"] = NewPlayerIdentifier();
    if (!player.contains("alias"))
        player["alias"] = DefaultAlias();
    // A file without the member means available. A false in the file turns the service off, and
    // since KnownState keeps the member, it survives later saves.
    m_Available = !state.contains("available") || state["available"].get<bool>();
    // The text read is what the file holds: a state that still reads the
    // same (the sign-in saves at every start) is not written again. The
    // snapshot only copies the state under the lock (CopyThenMakeText), so a
    // report never waits while the text is made.
    m_Writer = std::make_unique<BackgroundFileWriter>(
        m_Path,
        [this] {
            // The indent and the final newline belong to the comparison with the text read.
            // Changing either makes existing files differ, so they are written again once.
            return m_Writer->CopyThenMakeText(*m_State,
                                              [](const json& copy) { return Dump(copy, 2) + "\n"; });
        },
        std::move(savedText), kMaxStateFileBytes);
    // The writer has to exist first, so the reason found above waits in keepFile until here.
    if (!keepFile.empty())
        m_Writer->KeepFileAsItIs(keepFile);
}

// The write happens in the background, so true means that no failure is known yet, not that this
// change is on the disk. Call it after the change is complete and the state lock is released.
bool GameServiceStandIn::Save()
{
    // A write that failed is told with the next report that saves.
    m_Writer->MarkChanged();
    return !m_Writer->LastWriteFailed();
}

// Guards the requests that need a player. On false the failure is already queued under
// failureMethod, so the caller must return without queuing an answer of its own.
bool GameServiceStandIn::RequireSignIn(const char* failureMethod)
{
    if (m_Authenticated)
        return true;
    QueuePluginAnswer(kGameServiceManagerObject, failureMethod, kNotSignedIn);
    return false;
}

void GameServiceStandIn::AuthenticateLocalPlayer()
{
    if (!m_Available)
    {
        QueuePluginAnswer(kGameServiceManagerObject, "playerFailedToAuthenticate", kUnavailable);
        return;
    }
    // Must come before the alias is used below, since GetPlayerAlias gives an empty string until
    // this is set.
    m_Authenticated = true;
    // Stores an identifier or alias that Load has just made up. The result is ignored, so a file
    // that cannot be written does not prevent the sign-in.
    Save();
    // The alias is the file's text: shown escaped (a terminal's controls in it never reach the console).
    ConsolePrintf("Game service: signed in as %s\n",
                  PrintableText(GetPlayerAlias(), kMaxShownNameBytes).c_str());
    QueuePluginAnswer(kGameServiceManagerObject, "playerAuthenticated", GetPlayerAlias());
}

std::string GameServiceStandIn::GetPlayerAlias() const
{
    return m_Authenticated ? (*m_State)["player"]["alias"].get<std::string>() : std::string();
}

// Empty while signed out. Load makes sure that the member exists and is a string, so the
// conversion cannot throw.
std::string GameServiceStandIn::GetPlayerIdentifier() const
{
    return m_Authenticated ? (*m_State)["player"]["playerID"].get<std::string>() : std::string();
}

void GameServiceStandIn::RetrieveFriends()
{
    if (RequireSignIn("friendsFailedToLoad"))
        QueuePluginAnswer(kGameServiceManagerObject, "friendsLoaded", "[]");
}

void GameServiceStandIn::LoadPlayerData(const char* commaSeparatedIdentifiers)
{
    if (!RequireSignIn("playerDataFailedToLoad"))
        return;
    json players = json::array();
    std::string ids = PluginText(commaSeparatedIdentifiers);
    size_t start = 0;
    // Uses <= so that the last piece is handled too: in "A,B" the pieces start at 0 and 2, then
    // start becomes 4 and the loop ends. An empty text gives one empty piece, which matches
    // nobody.
    while (start <= ids.size())
    {
        size_t end = ids.find(',', start);
        if (end == std::string::npos)
            end = ids.size();
        // Only the local player is known here.
        if (ids.compare(start, end - start, GetPlayerIdentifier()) == 0)
            players.push_back(
                {{"playerId", GetPlayerIdentifier()}, {"alias", GetPlayerAlias()}, {"isFriend", false}});
        // Skips the comma. An identifier given twice is therefore also listed twice.
        start = end + 1;
    }
    QueuePluginAnswer(kGameServiceManagerObject, "playerDataLoaded", Dump(players));
}

void GameServiceStandIn::LoadLeaderboardTitles()
{
    if (!RequireSignIn("categoriesFailedToLoad"))
        return;
    json categories = json::array();
    // Only categories with a reported score appear here, each with its identifier as the title.
    for (auto& [category, scores] : (*m_State)["scores"].items())
        categories.push_back({{"category", category}, {"title", category}});
    QueuePluginAnswer(kGameServiceManagerObject, "categoriesLoaded", Dump(categories));
}

void GameServiceStandIn::ReportScore(int64_t score, const char* category)
{
    if (!RequireSignIn("scoreReportFailed"))
        return;
    std::string name = PluginText(category);
    if (name.empty())
        name = "default";
    // Tests for the name first, so a category that already exists still takes scores when the
    // limit is reached.
    if (!(*m_State)["scores"].contains(name) && (*m_State)["scores"].size() >= kMaxCategories)
    {
        QueuePluginAnswer(kGameServiceManagerObject, "scoreReportFailed",
                          "There are too many leaderboard categories.");
        return;
    }
    double now = m_Clock();
    // The background writer copies the state under this lock. Holding it through the whole change
    // keeps a list that is only partly rebuilt out of the file.
    std::unique_lock<Mutex> changing(m_Writer->GetStateLock());
    json& list = (*m_State)["scores"][name];
    if (!list.is_array())
        list = json::array();
    list.push_back({{"value", score}, {"date", now}});

    // Keep the all-time best and the scores of the last week.
    size_t best = list.size() - 1;
    // Starts from the score just added and moves only to a greater one, so a new score equal to
    // the best takes its place with the newer date. Entries without a whole number count as the
    // smallest value.
    for (size_t i = 0; i < list.size(); ++i)
        if (IntegerAt(list[i], "value").value_or(INT64_MIN) >
            IntegerAt(list[best], "value").value_or(INT64_MIN))
            best = i;
    json kept = json::array();
    // The best score goes to index 0 whatever its age. The trimming below and the limit in
    // KnownState both depend on that place.
    kept.push_back(list[best]);
    for (size_t i = 0; i < list.size(); ++i)
        if (i != best && IntegerAt(list[i], "value") && now - NumberAt(list[i], "date", 0) <= kWeekSeconds)
            kept.push_back(list[i]);
    // Removes from index 1 so that the best at index 0 stays. With 1001 entries one is removed.
    while (kept.size() > kMaxRecentScores)
        kept.erase(kept.begin() + 1);
    list = std::move(kept);
    changing.unlock();

    // An answer of scoreReportFailed does not undo the change: the score stays in memory and goes
    // out with a later write.
    if (Save())
        QueuePluginAnswer(kGameServiceManagerObject, "scoreReported", name);
    else
        QueuePluginAnswer(kGameServiceManagerObject, "scoreReportFailed", "The score could not be saved.");
}

// Gives one entry per category, the best score within the scope; categories without one are left
// out. An empty category means all of them. Callers check the sign-in first, because a signed-out
// player's identifier is empty and would equal an empty argument.
json GameServiceStandIn::ScoresOf(const std::string& playerIdentifier, int timeScope,
                                  const std::string& category) const
{
    json result = json::array();
    if (playerIdentifier != GetPlayerIdentifier())
        return result;
    double now = m_Clock();
    double window = ScopeSeconds(timeScope);
    for (auto& [name, list] : (*m_State)["scores"].items())
    {
        if (!category.empty() && name != category)
            continue;
        if (!list.is_array())
            continue;
        // The player's best score within the time scope.
        const json* best = nullptr;
        for (const json& entry : list)
        {
            if (!IntegerAt(entry, "value"))
                continue;
            // A score two days old has an age of 172800 seconds: too old for scope 0 with 86400,
            // but inside the week of 604800. A missing date reads as 0 and so counts only for all
            // time.
            if (now - NumberAt(entry, "date", 0) > window)
                continue;
            // Only a greater value replaces the best, so of equal scores the earlier one in the
            // list is shown.
            if (best == nullptr || *IntegerAt(entry, "value") > *IntegerAt(*best, "value"))
                best = &entry;
        }
        if (best == nullptr)
            continue;
        int64_t value = *IntegerAt(*best, "value");
        // The rank is fixed at 1, as the local player has no rivals.
        result.push_back({{"playerId", playerIdentifier},
                          {"alias", GetPlayerAlias()},
                          {"category", name},
                          {"value", value},
                          {"formattedValue", m_Configuration.FormatScore(name, value)},
                          {"rank", 1},
                          {"date", NumberAt(*best, "date", 0)}});
    }
    return result;
}

void GameServiceStandIn::ShowLeaderboard(int timeScope, const char* category)
{
    // Signed out (or without the service) nothing is shown, as on a device.
    if (!m_Available || !m_Authenticated)
        return;
    json scores = ScoresOf(GetPlayerIdentifier(), timeScope, PluginText(category));
    ConsolePrintf("Game service: leaderboard %s\n", DumpForConsole(scores).c_str());
    // The configured boards in their order, each under its name, then any
    // other board that has a score.
    std::vector<std::pair<std::string, std::string>> boards;
    // A board is listed even without a score, so that the box shows which boards exist. A category
    // given by the caller narrows the list to that board.
    for (const GameServiceBoard& board : m_Configuration.boards)
        if (PluginText(category).empty() || PluginText(category) == board.identifier)
            boards.emplace_back(board.identifier, board.title);
    for (const json& entry : scores)
    {
        const std::string name = entry["category"].get<std::string>();
        if (std::none_of(boards.begin(), boards.end(),
                         [&](const auto& board) { return board.first == name; }))
            boards.emplace_back(name, name);
    }
    const char* scopes[] = {"Today", "This week", "All time"};
    // The clamp keeps the index within the three labels; a scope of 7 reads "All time", which is
    // also how ScopeSeconds treats it.
    std::string text = Format("%s\n", scopes[std::clamp(timeScope, 0, 2)]);
    for (const auto& board : boards)
    {
        const std::string& name = board.first;
        text += Format("\n%s\n", board.second.c_str());
        // ScoresOf returns at most one entry per category, so the first match is the only one.
        auto entry = std::find_if(scores.begin(), scores.end(),
                                  [&](const json& score) { return score["category"] == name; });
        if (entry == scores.end())
            text += "    No score yet\n";
        else
            text += Format("    %d. %s  %s\n", (*entry)["rank"].get<int>(),
                           (*entry)["alias"].get<std::string>().c_str(),
                           (*entry)["formattedValue"].get<std::string>().c_str());
    }
    // The scope goes into the text: the box is as wide as its text, and a
    // longer title would be cut in its title bar.
    ShowBoard("Leaderboards", text);
}

void GameServiceStandIn::RetrieveScores(bool friendsOnly, int timeScope, int rangeStart, int rangeLength,
                                        const char* category)
{
    if (!RequireSignIn("scoresFailedToLoad"))
        return;
    // The local player is the only one on every board, at rank 1.
    json scores = json::array();
    // True when the range contains rank 1. Start 1 with length 25 gives 26 > 1; start 0 with
    // length 1 gives 1 and covers rank 0 only. The sum is made in 64 bits because 1 plus the
    // greatest int would overflow.
    if (rangeStart <= 1 && rangeLength >= 1 && int64_t(rangeStart) + rangeLength > 1)
        scores = ScoresOf(GetPlayerIdentifier(), timeScope, PluginText(category));
    QueuePluginAnswer(kGameServiceManagerObject, "scoresLoaded", Dump(scores));
}

void GameServiceStandIn::RetrieveScoresForPlayer(const char* playerIdentifier, const char* category)
{
    if (!RequireSignIn("scoresFailedToLoad"))
        return;
    // Scope 2 stands for all time. An unknown player gives an empty list under scoresLoaded, not a
    // failure.
    QueuePluginAnswer(kGameServiceManagerObject, "scoresLoaded",
                      Dump(ScoresOf(PluginText(playerIdentifier), 2, PluginText(category))));
}

void GameServiceStandIn::ReportAchievement(const char* identifier, float percentComplete)
{
    if (!RequireSignIn("achievementReportFailed"))
        return;
    std::string id = PluginText(identifier);
    // NaN would pass through the clamp below, and JSON has no way to write it, so such a value is
    // refused first.
    if (id.empty() || !std::isfinite(percentComplete))
    {
        QueuePluginAnswer(kGameServiceManagerObject, "achievementReportFailed",
                          "An achievement needs an identifier and a percentage.");
        return;
    }
    if (!(*m_State)["achievements"].contains(id) && (*m_State)["achievements"].size() >= kMaxAchievements)
    {
        QueuePluginAnswer(kGameServiceManagerObject, "achievementReportFailed",
                          "There are too many achievements.");
        return;
    }
    // 150 becomes 100 and -5 becomes 0.
    double percent = std::clamp(double(percentComplete), 0.0, 100.0);
    {
        // Held only for the change and released at the end of the block, before Save.
        Mutex::AutoLock changing(m_Writer->GetStateLock());
        json& achievements = (*m_State)["achievements"];
        json& entry = achievements[id];
        // A new identifier has just been created as null by the index above and becomes an object
        // here.
        if (!entry.is_object())
            entry = json::object();
        // Progress never goes back.
        entry["percentComplete"] = std::max(percent, NumberAt(entry, "percentComplete", 0));
        // Renewed with every report, even if the progress stays: 40 reported after 75 keeps 75 but
        // gets the new date.
        entry["lastReportedDate"] = m_Clock();
    }
    if (Save())
        QueuePluginAnswer(kGameServiceManagerObject, "achievementReported", id);
    else
        QueuePluginAnswer(kGameServiceManagerObject, "achievementReportFailed",
                          "The achievement could not be saved.");
}

void GameServiceStandIn::GetAchievements()
{
    if (!RequireSignIn("achievementsFailedToLoad"))
        return;
    json list = json::array();
    for (auto& [id, entry] : (*m_State)["achievements"].items())
    {
        double percent = NumberAt(entry, "percentComplete", 0);
        // completed is not stored but derived from the percentage, so the two cannot disagree.
        list.push_back({{"identifier", id},
                        {"percentComplete", percent},
                        {"completed", percent >= 100.0},
                        {"lastReportedDate", NumberAt(entry, "lastReportedDate", 0)}});
    }
    QueuePluginAnswer(kGameServiceManagerObject, "achievementsLoaded", Dump(list));
}

// Puts an empty object in place of the old one instead of removing the member, because the other
// methods expect "achievements" to be there.
void GameServiceStandIn::ResetAchievements()
{
    if (!RequireSignIn("achievementsResetFailed"))
        return;
    {
        Mutex::AutoLock changing(m_Writer->GetStateLock());
        (*m_State)["achievements"] = json::object();
    }
    if (Save())
        QueuePluginAnswer(kGameServiceManagerObject, "achievementsReset", "");
    else
        QueuePluginAnswer(kGameServiceManagerObject, "achievementsResetFailed",
                          "The achievements could not be saved.");
}

void GameServiceStandIn::ShowAchievements()
{
    if (!m_Available || !m_Authenticated)
        return;
    const json& achievements = (*m_State)["achievements"];
    ConsolePrintf("Game service: achievements %s\n", DumpForConsole(achievements).c_str());
    // The configured achievements in their order, those not reported yet at
    // 0 %, then any other reported one under its identifier.
    std::vector<std::pair<std::string, std::string>> listed;
    // Configured achievements come first and keep their titles, so the loop below adds only
    // identifiers that are not listed yet.
    for (const GameServiceAchievement& achievement : m_Configuration.achievements)
        listed.emplace_back(achievement.identifier, achievement.title);
    for (auto& reported : achievements.items())
    {
        const std::string id = reported.key();
        if (std::none_of(listed.begin(), listed.end(), [&](const auto& known) { return known.first == id; }))
            listed.emplace_back(id, id);
    }
    std::string text;
    for (auto& [id, title] : listed)
    {
        auto entry = achievements.find(id);
        const double percent = entry != achievements.end() ? NumberAt(*entry, "percentComplete", 0) : 0.0;
        // Rounded down, because %.0f alone would show 99.7 as 100 % without the earned mark.
        text += Format("%s  %.0f%%%s\n", title.c_str(), std::floor(percent),
                       percent >= 100.0 ? "  (earned)" : "");
    }
    if (text.empty())
        text = "No achievements yet.";
    ShowBoard("Achievements", text);
}

// Answers from the configuration and not from the saved progress, so achievements never reported
// are included and reported ones that are not configured are not.
void GameServiceStandIn::RetrieveAchievementMetadata()
{
    if (!RequireSignIn("achievementMetadataFailedToLoad"))
        return;
    json metadata = json::array();
    for (const GameServiceAchievement& achievement : m_Configuration.achievements)
        metadata.push_back({{"identifier", achievement.identifier}, {"title", achievement.title}});
    QueuePluginAnswer(kGameServiceManagerObject, "achievementMetadataLoaded", Dump(metadata));
}

void GameServiceStandIn::ShowMatchmaker(int minPlayers, int maxPlayers, int playerGroup,
                                        unsigned playerAttributes)
{
    // Pauses the player only until this method returns, as no matchmaker stays open. The answer is
    // queued and does not depend on the pause.
    ModalViewPause view;
    ConsolePrintf("Game service: matchmaker for %d to %d players (group %d, attributes %u)\n", minPlayers,
                  maxPlayers, playerGroup, playerAttributes);
    QueuePluginAnswer(kMultiplayerManagerObject, "matchmakerFailed",
                      m_Authenticated ? kNoMatches : kNotSignedIn);
}

// Reports the request as finished straight away, signed in or not, so that a script waiting for
// the view to close can go on.
void GameServiceStandIn::ShowFriendRequest()
{
    ModalViewPause view;
    ConsolePrintf("Game service: friend request\n");
    QueuePluginAnswer(kMultiplayerManagerObject, "friendRequestFinished", "");
}

// Fails whatever the numbers and filters are; only the reason depends on the sign-in.
void GameServiceStandIn::FindMatch(int minPlayers, int maxPlayers, int playerGroup, unsigned playerAttributes)
{
    QueuePluginAnswer(kMultiplayerManagerObject, "matchFindFailed",
                      m_Authenticated ? kNoMatches : kNotSignedIn);
}

void GameServiceStandIn::DisconnectFromMatch()
{
    QueuePluginAnswer(kMultiplayerManagerObject, "matchDisconnected", "");
}

// The activity is the text "0", since messages to scripts carry strings.
void GameServiceStandIn::FindAllActivity()
{
    if (m_Authenticated)
        QueuePluginAnswer(kMultiplayerManagerObject, "activityLoaded", "0");
    else
        QueuePluginAnswer(kMultiplayerManagerObject, "activityFailedToLoad", kNotSignedIn);
}
