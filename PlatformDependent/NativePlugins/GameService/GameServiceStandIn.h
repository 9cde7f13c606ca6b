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
// as "GameService.json.damaged", and one that cannot be read is left alone.
//
// Answers go only to objects that PluginHostServices::HasMessageListener
// accepts.
//
// The file's "available": false makes the service answer unavailable, as on
// a device without it: sign-in fails, so every report and screen that needs
// a signed-in player fails too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

class BackgroundFileWriter;

// A board's score as its box shows it: the game's boards with their unit
// ("Level 12", "3 min 31 s", "211 pickups"), any other as the plain number.
std::string FormatGameServiceScore(const std::string& board, int64_t value);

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

    explicit GameServiceStandIn(std::string stateFilePath);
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
    // The metadata listed in the file's "achievementMetadata" array.
    void RetrieveAchievementMetadata();

    // Multiplayer.
    void ShowMatchmaker(int minPlayers, int maxPlayers, int playerGroup, unsigned playerAttributes);
    void ShowFriendRequest();
    void FindMatch(int minPlayers, int maxPlayers, int playerGroup, unsigned playerAttributes);
    void DisconnectFromMatch();
    void FindAllActivity();

private:
    void Load();
    bool Save();
    void Answer(const char* object, const char* method, const std::string& argument);
    bool RequireSignIn(const char* failureMethod);
    nlohmann::json ScoresOf(const std::string& playerIdentifier, int timeScope,
                            const std::string& category) const;

    std::string m_Path;
    std::function<double()> m_Clock;
    bool m_Authenticated = false;
    bool m_Available = true;
    nlohmann::json* m_State; // owned; kept behind a pointer to keep the header light
    // Changes to m_State are made under its state lock.
    std::unique_ptr<BackgroundFileWriter> m_Writer;
};
