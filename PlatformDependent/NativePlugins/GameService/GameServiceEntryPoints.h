/*
 * Declares the C functions through which scripts reach the game service and multiplayer. Most
 * requests return nothing and are answered later by a message to a script object, so a caller has
 * to wait for that message instead of a result. Functions that return int or char* give their
 * result directly. Names and parameter types must agree with the definitions and with the scripts'
 * own declarations, since C linkage carries no type information that would reveal a difference.
 */
#pragma once
// The game-service and multiplayer entry points (see GameServiceEntryPoints.cpp).

#include <cstdint>

// The definitions carry extern "C" as well; without it here the two would clash in linkage.
extern "C"
{
    int QueltGameServiceIsAvailable();
    void QueltGameServiceAuthenticateLocalPlayer();
    int QueltGameServiceIsPlayerAuthenticated();
    // Null while signed out, and so is the identifier below. The caller frees the result.
    char* QueltGameServicePlayerAlias();
    char* QueltGameServicePlayerIdentifier();
    int QueltGameServiceIsUnderage();
    void QueltGameServiceRetrieveFriends();
    // Separated by commas without spaces: in "A, B" the second identifier would be " B" and match
    // nobody.
    void QueltGameServiceLoadPlayerData(const char* playerIdentifiers);
    void QueltGameServiceLoadLeaderboardTitles();
    void QueltGameServiceReportScore(int score, const char* category);
    void QueltGameServiceShowLeaderboard(int timeScope);
    void QueltGameServiceShowLeaderboardForCategory(int timeScope, const char* category);
    // rangeStart counts ranks from 1, so 1 and 25 ask for ranks 1 to 25.
    void QueltGameServiceRetrieveScores(int friendsOnly, int timeScope, int rangeStart, int rangeLength);
    void QueltGameServiceRetrieveScoresForCategory(int friendsOnly, int timeScope, int rangeStart,
                                                   int rangeLength, const char* category);
    void QueltGameServiceRetrieveScoresForPlayer(const char* playerIdentifier);
    void QueltGameServiceRetrieveScoresForPlayerAndCategory(const char* playerIdentifier,
                                                            const char* category);
    void QueltGameServiceReportAchievement(const char* identifier, float percentComplete);
    void QueltGameServiceGetAchievements();
    void QueltGameServiceResetAchievements();
    void QueltGameServiceShowAchievements();
    void QueltGameServiceRetrieveAchievementMetadata();

    void QueltMultiplayerShowMatchmaker(int minPlayers, int maxPlayers);
    void QueltMultiplayerShowMatchmakerWithFilters(int minPlayers, int maxPlayers, int playerGroup,
                                                   unsigned playerAttributes);
    void QueltMultiplayerShowFriendRequest();
    // Returns 0, since there is no peer to send to.
    int QueltMultiplayerSendToAllPeers(const char* objectName, const char* methodName, const char* parameter,
                                       int reliable);
    int QueltMultiplayerSendToPeers(const char* playerIdentifiers, const char* objectName,
                                    const char* methodName, const char* parameter, int reliable);
    // Gives an empty string, which still has to be freed.
    char* QueltMultiplayerConnectedPlayerIdentifiers();
    void QueltMultiplayerDisconnect();
    int QueltMultiplayerIsVoiceAllowed();
    void QueltMultiplayerEnableVoiceChat(int enable);
    void QueltMultiplayerCloseAllVoiceChats();
    void QueltMultiplayerAddVoiceChannel(const char* channelName);
    void QueltMultiplayerStartVoiceChannel(const char* channelName, int start);
    void QueltMultiplayerEnableMicrophone(const char* channelName, int enable);
    void QueltMultiplayerSetChannelVolume(const char* channelName, float volume);
    void QueltMultiplayerMutePlayer(const char* channelName, const char* playerIdentifier, int mute);
    void QueltMultiplayerReceiveChannelUpdates(const char* channelName, int enable);
    void QueltMultiplayerFindMatch(int minPlayers, int maxPlayers);
    void QueltMultiplayerFindMatchWithFilters(int minPlayers, int maxPlayers, int playerGroup,
                                              unsigned playerAttributes);
    // Does nothing and sends no message.
    void QueltMultiplayerCancelMatchRequest();
    void QueltMultiplayerFindAllActivity();
}
