#pragma once
// The build's player options: orientation and screen sizes, target device
// and resolution, company and product names, rendering path, aspect ratios,
// background running and music. A global manager (slot 0), the first one
// read from "mainData"; only the run-in-background flag changes afterwards.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <string>

// Which screen aspect ratios the build supports.
struct AspectRatios
{
    DECLARE_SERIALIZE_NO_PPTR(AspectRatios)
    enum Ratio
    {
        kOthers = 0,
        k4by3 = 1,
        k5by4 = 2,
        k16by10 = 3,
        k16by9 = 4,
        kRatioCount = 5,
    };
    bool supported[kRatioCount] = {true, true, true, true, true};
};

class PlayerSettings : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(PlayerSettings, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(PlayerSettings)
public:
    PlayerSettings(BaseAllocator* allocator, ObjectCreationMode mode);

    // Both repair the names: an empty company becomes "YourCompanyName"; an
    // empty product name, or "QueltPlayer", becomes the last component of the
    // current directory. CheckConsistency also clamps the rendering path to
    // 0..2 (on awake it stays as loaded).
    void Awaken(AwakenMode mode) override;
    void CheckConsistency() override;

    bool GetRunInBackground() const { return runInBackground; }
    void SetRunInBackground(bool run) { runInBackground = run; }
    int GetRenderingPath() const { return m_RenderingPath; }
    // Not serialized; empty in a player.
    const std::string& GetAbsoluteURL() const { return m_AbsoluteURL; }
    const std::string& GetSrcValue() const { return m_SrcValue; }

    // Serialized fields, named as in the data.
    int defaultScreenOrientation = 0;
    int targetDevice = 2;
    int targetPlatform = 0;
    int targetResolution = 0;
    bool overrideIPodMusic = false; // "Override IPod Music"
    std::string companyName = "YourCompanyName";
    std::string productName;
    int defaultScreenWidth = 1024;
    int defaultScreenHeight = 768;
    int defaultScreenWidthWeb = 600;
    int defaultScreenHeightWeb = 450;
    int m_RenderingPath = 1;
    int displayResolutionDialog = 1;
    bool defaultIsFullScreen = false;
    bool useAlphaInDashboard = false;
    bool runInBackground = false;
    bool captureSingleScreen = false;
    AspectRatios m_SupportedAspectRatios;
    int firstStreamedLevelWithResources = 0;
    int queltRebuildLibraryVersion = 0;
    int queltForwardCompatibleVersion = 30;
    int queltStandardAssetsVersion = 0;

private:
    void RepairNames();

    std::string m_AbsoluteURL;
    std::string m_SrcValue;
};

PlayerSettings& GetPlayerSettings();
// Null until the manager exists.
PlayerSettings* GetPlayerSettingsPtr();
