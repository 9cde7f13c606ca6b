#pragma once
// How the game service shows the game's leaderboards and achievements: the
// name a player reads for each identifier the scripts report to, in the
// order the boxes list them (achievements by counter, then by threshold),
// and how a board's value reads with its unit. The data builder writes it
// as the service's configuration (MakeGameServiceConfiguration).

#include "Game/GameLiterals.h"

enum class GameServiceCatalogFormat
{
    kLevel,   // (level number) x 1000: "Level 12"
    kSeconds, // a play time, as the game writes one: "1h 2min 5s"
    kCount,   // a number and its unit: "211 pickups"
};

struct GameServiceCatalogBoard
{
    const char* identifier;
    const char* title;
    GameServiceCatalogFormat format;
    const char* unit; // kCount: the plural unit; the singular drops its final "s"
};

struct GameServiceCatalogAchievement
{
    const char* identifier;
    const char* title;
};

inline constexpr GameServiceCatalogBoard kGameServiceBoards[] = {
    {GameLiteral::LevelsBoard, "Highest level completed", GameServiceCatalogFormat::kLevel, ""},
    {GameLiteral::PlayTimeBoard, "Total play time", GameServiceCatalogFormat::kSeconds, ""},
    {GameLiteral::PickupsBoard, "Pickups collected", GameServiceCatalogFormat::kCount, "pickups"},
};

inline constexpr GameServiceCatalogAchievement kGameServiceAchievements[] = {
    {GameLiteral::AchievementFalls1000, "Fall 1000 times"},
    {GameLiteral::AchievementFalls3000, "Fall 3000 times"},
    {GameLiteral::AchievementFalls5000, "Fall 5000 times"},
    {GameLiteral::AchievementPickups500, "Collect 500 pickups"},
    {GameLiteral::AchievementPickups1000, "Collect 1000 pickups"},
    {GameLiteral::AchievementPickups2000, "Collect 2000 pickups"},
    {GameLiteral::AchievementPickups5000, "Collect 5000 pickups"},
    {GameLiteral::AchievementPlay1Hour, "Play for 1 hour"},
    {GameLiteral::AchievementPlay5Hours, "Play for 5 hours"},
    {GameLiteral::AchievementPlay10Hours, "Play for 10 hours"},
    {GameLiteral::AchievementPlay24Hours, "Play for 24 hours"},
};
