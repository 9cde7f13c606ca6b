// The game-service and multiplayer entry points, called by scripts through
// platform invoke. Conventions as for the dialog plugin: UTF-8 strings (null
// reads as empty), booleans as int, returned strings malloc'ed for the caller.

#include "PlatformDependent/NativePlugins/GameService/GameServiceEntryPoints.h"

#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

// C linkage keeps the plain function name for platform invoke, and default visibility exports the
// function even when the build hides symbols by default.
#define SERVICE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// Asks Get on each call and keeps no reference, because Get deletes the instance and makes another
// when the engine's folders have changed.
GameServiceStandIn& Service()
{
    return GameServiceStandIn::Get();
}
} // namespace

SERVICE_EXPORT int QueltGameServiceIsAvailable()
{
    return Service().IsAvailable() ? 1 : 0;
}

// Returns at once. The outcome comes as a queued answer to the GameServiceManager object:
// playerAuthenticated with the alias, or playerFailedToAuthenticate with the reason.
SERVICE_EXPORT void QueltGameServiceAuthenticateLocalPlayer()
{
    Service().AuthenticateLocalPlayer();
}

SERVICE_EXPORT int QueltGameServiceIsPlayerAuthenticated()
{
    return Service().IsAuthenticated() ? 1 : 0;
}

// Null while signed out; otherwise a copy that the caller has to free.
SERVICE_EXPORT char* QueltGameServicePlayerAlias()
{
    return Service().IsAuthenticated() ? CopyStringForScript(Service().GetPlayerAlias()) : nullptr;
}

// Follows the same rule as the alias: null while signed out, else a copy owned by the caller.
SERVICE_EXPORT char* QueltGameServicePlayerIdentifier()
{
    return Service().IsAuthenticated() ? CopyStringForScript(Service().GetPlayerIdentifier()) : nullptr;
}

SERVICE_EXPORT int QueltGameServiceIsUnderage()
{
    return Service().IsUnderage() ? 1 : 0;
}

// Answers friendsLoaded with an empty JSON list, or friendsFailedToLoad while signed out.
SERVICE_EXPORT void QueltGameServiceRetrieveFriends()
{
    Service().RetrieveFriends();
}

// Takes identifiers separated by commas. The answer playerDataLoaded holds the local player if
// listed, since no other player is known.
SERVICE_EXPORT void QueltGameServiceLoadPlayerData(const char* playerIdentifiers)
{
    Service().LoadPlayerData(playerIdentifiers);
}

// Lists the categories that have scores in the saved state, not the configured boards.
SERVICE_EXPORT void QueltGameServiceLoadLeaderboardTitles()
{
    Service().LoadLeaderboardTitles();
}

// Scores are 64 bits wide inside the service, so the script's int is widened here. A null or empty
// category is filed under "default".
SERVICE_EXPORT void QueltGameServiceReportScore(int score, const char* category)
{
    Service().ReportScore(int64_t(score), category);
}

// The null category stands for all boards. Scope 0 is the last 24 hours, 1 the last week and 2 all
// time.
SERVICE_EXPORT void QueltGameServiceShowLeaderboard(int timeScope)
{
    Service().ShowLeaderboard(timeScope, nullptr);
}

SERVICE_EXPORT void QueltGameServiceShowLeaderboardForCategory(int timeScope, const char* category)
{
    Service().ShowLeaderboard(timeScope, category);
}

// Ranks count from 1. The local player holds rank 1, so a range that leaves out rank 1 is answered
// with an empty list.
SERVICE_EXPORT void QueltGameServiceRetrieveScores(int friendsOnly, int timeScope, int rangeStart,
                                                   int rangeLength)
{
    Service().RetrieveScores(friendsOnly != 0, timeScope, rangeStart, rangeLength, nullptr);
}

SERVICE_EXPORT void QueltGameServiceRetrieveScoresForCategory(int friendsOnly, int timeScope, int rangeStart,
                                                              int rangeLength, const char* category)
{
    Service().RetrieveScores(friendsOnly != 0, timeScope, rangeStart, rangeLength, category);
}

// Looks at all categories and at all time. An identifier other than the local player's gives an
// empty list, not a failure.
SERVICE_EXPORT void QueltGameServiceRetrieveScoresForPlayer(const char* playerIdentifier)
{
    Service().RetrieveScoresForPlayer(playerIdentifier, nullptr);
}

SERVICE_EXPORT void QueltGameServiceRetrieveScoresForPlayerAndCategory(const char* playerIdentifier,
                                                                       const char* category)
{
    Service().RetrieveScoresForPlayer(playerIdentifier, category);
}

// The percentage is clamped to 0 to 100, and a lower value than the saved one does not reduce the
// progress. An empty identifier or a value that is not finite is answered with
// achievementReportFailed.
SERVICE_EXPORT void QueltGameServiceReportAchievement(const char* identifier, float percentComplete)
{
    Service().ReportAchievement(identifier, percentComplete);
}

SERVICE_EXPORT void QueltGameServiceGetAchievements()
{
    Service().GetAchievements();
}

// Discards the progress of all achievements; the scores stay.
SERVICE_EXPORT void QueltGameServiceResetAchievements()
{
    Service().ResetAchievements();
}

// Opens a box and sends no answer. While signed out nothing happens.
SERVICE_EXPORT void QueltGameServiceShowAchievements()
{
    Service().ShowAchievements();
}

SERVICE_EXPORT void QueltGameServiceRetrieveAchievementMetadata()
{
    Service().RetrieveAchievementMetadata();
}

// Group 0 and attributes 0 stand for a search without filters.
SERVICE_EXPORT void QueltMultiplayerShowMatchmaker(int minPlayers, int maxPlayers)
{
    Service().ShowMatchmaker(minPlayers, maxPlayers, 0, 0);
}

SERVICE_EXPORT void QueltMultiplayerShowMatchmakerWithFilters(int minPlayers, int maxPlayers, int playerGroup,
                                                              unsigned playerAttributes)
{
    Service().ShowMatchmaker(minPlayers, maxPlayers, playerGroup, playerAttributes);
}

SERVICE_EXPORT void QueltMultiplayerShowFriendRequest()
{
    Service().ShowFriendRequest();
}

// No match is ever connected here, so nothing can be sent.
SERVICE_EXPORT int QueltMultiplayerSendToAllPeers(const char*, const char*, const char*, int)
{
    return 0;
}

// Zero tells the script that nothing was sent, as for the call to all peers.
SERVICE_EXPORT int QueltMultiplayerSendToPeers(const char*, const char*, const char*, const char*, int)
{
    return 0;
}

// With nobody connected this is an empty string and not null, so the caller has a copy to free
// here too.
SERVICE_EXPORT char* QueltMultiplayerConnectedPlayerIdentifiers()
{
    return CopyStringForScript("");
}

// Answers matchDisconnected although no match was connected, so a script waiting for that message
// goes on.
SERVICE_EXPORT void QueltMultiplayerDisconnect()
{
    Service().DisconnectFromMatch();
}

SERVICE_EXPORT int QueltMultiplayerIsVoiceAllowed()
{
    return 0;
}

// Voice chat needs a match; without one these do nothing.
SERVICE_EXPORT void QueltMultiplayerEnableVoiceChat(int) {}

SERVICE_EXPORT void QueltMultiplayerCloseAllVoiceChats() {}

SERVICE_EXPORT void QueltMultiplayerAddVoiceChannel(const char*) {}

SERVICE_EXPORT void QueltMultiplayerStartVoiceChannel(const char*, int) {}

SERVICE_EXPORT void QueltMultiplayerEnableMicrophone(const char*, int) {}

SERVICE_EXPORT void QueltMultiplayerSetChannelVolume(const char*, float) {}

SERVICE_EXPORT void QueltMultiplayerMutePlayer(const char*, const char*, int) {}

SERVICE_EXPORT void QueltMultiplayerReceiveChannelUpdates(const char*, int) {}

// Answered with matchFindFailed right away, so a search is never left running.
SERVICE_EXPORT void QueltMultiplayerFindMatch(int minPlayers, int maxPlayers)
{
    Service().FindMatch(minPlayers, maxPlayers, 0, 0);
}

SERVICE_EXPORT void QueltMultiplayerFindMatchWithFilters(int minPlayers, int maxPlayers, int playerGroup,
                                                         unsigned playerAttributes)
{
    Service().FindMatch(minPlayers, maxPlayers, playerGroup, playerAttributes);
}

// FindMatch has already queued its failure when it returns, which leaves no request to cancel.
SERVICE_EXPORT void QueltMultiplayerCancelMatchRequest() {}

SERVICE_EXPORT void QueltMultiplayerFindAllActivity()
{
    Service().FindAllActivity();
}

// Pairs a function's name as text with its address, so the registered name always equals the
// exported one. A renamed function changes both together.
#define ENTRY(f)                                                                                             \
    {                                                                                                        \
#f, reinterpret_cast < void*>(&f)                                                                    \
    }

// Hands out a static table, so the pointer stays valid for the whole run and the caller must not
// free it. A new game-service function needs a line here as well as its definition and its
// declaration in the header.
const PluginEntryPoint* GetGameServiceEntryPoints(size_t& count)
{
    static const PluginEntryPoint entries[] = {
        ENTRY(QueltGameServiceIsAvailable),
        ENTRY(QueltGameServiceAuthenticateLocalPlayer),
        ENTRY(QueltGameServiceIsPlayerAuthenticated),
        ENTRY(QueltGameServicePlayerAlias),
        ENTRY(QueltGameServicePlayerIdentifier),
        ENTRY(QueltGameServiceIsUnderage),
        ENTRY(QueltGameServiceRetrieveFriends),
        ENTRY(QueltGameServiceLoadPlayerData),
        ENTRY(QueltGameServiceLoadLeaderboardTitles),
        ENTRY(QueltGameServiceReportScore),
        ENTRY(QueltGameServiceShowLeaderboard),
        ENTRY(QueltGameServiceShowLeaderboardForCategory),
        ENTRY(QueltGameServiceRetrieveScores),
        ENTRY(QueltGameServiceRetrieveScoresForCategory),
        ENTRY(QueltGameServiceRetrieveScoresForPlayer),
        ENTRY(QueltGameServiceRetrieveScoresForPlayerAndCategory),
        ENTRY(QueltGameServiceReportAchievement),
        ENTRY(QueltGameServiceGetAchievements),
        ENTRY(QueltGameServiceResetAchievements),
        ENTRY(QueltGameServiceShowAchievements),
        ENTRY(QueltGameServiceRetrieveAchievementMetadata),
    };
    // Counted from the array itself, 21 entries now, so adding a line needs no other change.
    count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}

// The multiplayer functions have a table of their own, under the same rules as the game-service
// one.
const PluginEntryPoint* GetMultiplayerEntryPoints(size_t& count)
{
    static const PluginEntryPoint entries[] = {
        ENTRY(QueltMultiplayerShowMatchmaker),     ENTRY(QueltMultiplayerShowMatchmakerWithFilters),
        ENTRY(QueltMultiplayerShowFriendRequest),  ENTRY(QueltMultiplayerSendToAllPeers),
        ENTRY(QueltMultiplayerSendToPeers),        ENTRY(QueltMultiplayerConnectedPlayerIdentifiers),
        ENTRY(QueltMultiplayerDisconnect),         ENTRY(QueltMultiplayerIsVoiceAllowed),
        ENTRY(QueltMultiplayerEnableVoiceChat),    ENTRY(QueltMultiplayerCloseAllVoiceChats),
        ENTRY(QueltMultiplayerAddVoiceChannel),    ENTRY(QueltMultiplayerStartVoiceChannel),
        ENTRY(QueltMultiplayerEnableMicrophone),   ENTRY(QueltMultiplayerSetChannelVolume),
        ENTRY(QueltMultiplayerMutePlayer),         ENTRY(QueltMultiplayerReceiveChannelUpdates),
        ENTRY(QueltMultiplayerFindMatch),          ENTRY(QueltMultiplayerFindMatchWithFilters),
        ENTRY(QueltMultiplayerCancelMatchRequest), ENTRY(QueltMultiplayerFindAllActivity),
    };
    count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}
