#pragma once
// The game-service plugin, as a local stand-in: it signs in a local player
// and keeps scores and achievements in a JSON file beside the saved
// preferences ("GameService.json"). Answers go, as with the native plugin,
// through the plugin message queue to the game object "GameServiceManager",
// JSON text or plain text as argument. Multiplayer has no peers here: every
// match request fails and the voice calls do nothing.
//
// The file is written on a thread of its own (BackgroundFileWriter): a report
// never waits for the disk, reports made close together are written once,
// and the file on disk is always one whole state. Only what the stand-in
// knows is read from it (kMaxStateFileBytes at most, nested no deeper than
// kMaxStateFileDepth); a file that holds anything else is reported and kept
// as a damaged copy ("GameService.json.damaged", ".damaged.2" when that one
// is there, ...), and one that cannot be read is left alone. What it shows
// of boards and achievements comes from the service's configuration
// (GameServiceConfiguration), in the player's data folder.
//
// Answers go only to objects that PluginHostServices::HasMessageListener
// accepts (QueuePluginAnswer).
//
// The file's "available": false makes the service answer unavailable, as on
// a device without it: sign-in fails, so every report and screen that needs
// a signed-in player fails too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class BackgroundFileWriter;

// The service's configuration: its boards and achievements, each with the
// name a player reads, in the order its boxes list them, and how a board's
// value reads. The data builder writes it from the game's catalog into the
// data folder as kGameServiceConfigurationFile:
//   {"leaderboards": [{"identifier": "i", "title": "t", "format": "level" | "seconds" | "count",
//                      "unit": "pickups"}, ...],
//    "achievements": [{"identifier": "i", "title": "t"}, ...]}
// Boards and achievements it does not list show under their identifiers.
inline constexpr char kGameServiceConfigurationFile[] = "GameServiceConfiguration.json";

enum class GameServiceValueFormat
{
    kNumber,  // the plain number
    kLevel,   // (level number) x 1000: "Level 12"
    kSeconds, // a play time (FormatPlayTime): "1h 2min 5s"
    kCount,   // a number and its unit: "211 pickups"
};

struct GameServiceBoard
{
    std::string identifier;
    std::string title;
    GameServiceValueFormat format = GameServiceValueFormat::kNumber;
    std::string unit; // kCount: the plural unit; the singular drops its final "s"
};

struct GameServiceAchievement
{
    std::string identifier;
    std::string title;
};

struct GameServiceConfiguration
{
    std::vector<GameServiceBoard> boards;
    std::vector<GameServiceAchievement> achievements;

    static constexpr std::uint64_t kMaxFileBytes = 1 << 20;
    static constexpr int kMaxFileDepth = 4;
    static constexpr size_t kMaxEntries = 1000;

    // Reads the configuration from a file's text: only the members it knows,
    // of their kinds. Empty when the text held nothing else, else what was
    // wrong with it (what could be read is kept).
    std::string Read(const std::string& text);
    // The board with this identifier, or null.
    const GameServiceBoard* FindBoard(const std::string& identifier) const;
    // A board's score as its box shows it: a listed board's with its unit
    // ("Level 12", "3min 31s", "211 pickups"), any other as the plain
    // number.
    std::string FormatScore(const std::string& board, int64_t value) const;
};

// A play time as the game writes one on its Statistics screen (the
// scripts' MainMenu.FormatTime with its suffixes, "0s" under a second), so
// that it reads one way wherever the player reads one: hours, minutes and
// seconds, each only when not zero; 1138 reads "18min 58s".
// Tests/Game/Scripts checks the two agree.
std::string FormatPlayTime(int64_t seconds);

extern const char* const kGameServiceManagerObject; // "GameServiceManager"
extern const char* const kMultiplayerManagerObject; // "MultiplayerManager"

class GameServiceStandIn
{
public:
    static constexpr std::uint64_t kMaxStateFileBytes = 16 << 20;
    static constexpr int kMaxStateFileDepth = 16;
    // Reports that would add a category or an achievement past these fail.
    static constexpr size_t kMaxCategories = 100;
    static constexpr size_t kMaxAchievements = 1000;

    // The instance the entry points use; its file is in the plugin data folder.
    static GameServiceStandIn& Get();

    // The state from a file's text: only the members the stand-in knows, of
    // the kinds it writes. Empty when the text held nothing else, else what
    // was wrong with it; *partlyRead then says whether `state` holds what
    // could be read of it (else it is empty).
    static std::string ReadStateText(const std::string& text, nlohmann::json& state, bool* partlyRead);

    // The configuration is read from configurationPath (none when empty:
    // everything shows under its identifier).
    explicit GameServiceStandIn(std::string stateFilePath, std::string configurationPath = std::string());
    ~GameServiceStandIn();
    GameServiceStandIn(const GameServiceStandIn&) = delete;
    GameServiceStandIn& operator=(const GameServiceStandIn&) = delete;

    // Seconds since the epoch; dates of scores and achievements.
    void SetClock(std::function<double()> clock);
    const std::string& GetStateFilePath() const { return m_Path; }
    // Waits until the state reported so far is in the file; false when the
    // last write failed.
    bool Flush();
    // Files written so far (tests and benchmarks).
    uint64_t GetFileWriteCount() const;

    bool IsAvailable() const { return m_Available; }
    void AuthenticateLocalPlayer();
    bool IsAuthenticated() const { return m_Authenticated; }
    // Empty while not signed in.
    std::string GetPlayerAlias() const;
    std::string GetPlayerIdentifier() const;
    bool IsUnderage() const { return false; }

    void RetrieveFriends();
    void LoadPlayerData(const char* commaSeparatedIdentifiers);
    void LoadLeaderboardTitles();
    void ReportScore(int64_t score, const char* category);
    void ShowLeaderboard(int timeScope, const char* category);
    // Time scope 0 today, 1 this week, 2 all time; ranks start at 1. An
    // empty category means every category.
    void RetrieveScores(bool friendsOnly, int timeScope, int rangeStart, int rangeLength,
                        const char* category);
    void RetrieveScoresForPlayer(const char* playerIdentifier, const char* category);
    void ReportAchievement(const char* identifier, float percentComplete);
    void GetAchievements();
    void ResetAchievements();
    void ShowAchievements();
    // The configuration's achievements, as a list of {"identifier", "title"}.
    void RetrieveAchievementMetadata();
    const GameServiceConfiguration& GetConfiguration() const { return m_Configuration; }

    // Multiplayer.
    void ShowMatchmaker(int minPlayers, int maxPlayers, int playerGroup, unsigned playerAttributes);
    void ShowFriendRequest();
    void FindMatch(int minPlayers, int maxPlayers, int playerGroup, unsigned playerAttributes);
    void DisconnectFromMatch();
    void FindAllActivity();

private:
    void Load();
    void LoadConfiguration();
    bool Save();
    bool RequireSignIn(const char* failureMethod);
    nlohmann::json ScoresOf(const std::string& playerIdentifier, int timeScope,
                            const std::string& category) const;

    std::string m_Path;
    std::string m_ConfigurationPath;
    std::function<double()> m_Clock;
    GameServiceConfiguration m_Configuration;
    bool m_Authenticated = false;
    bool m_Available = true;
    nlohmann::json* m_State; // owned; kept behind a pointer to keep the header light
    // Changes to m_State are made under its state lock.
    std::unique_ptr<BackgroundFileWriter> m_Writer;
};
