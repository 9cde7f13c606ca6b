/*
 * Keeps the player settings as a serialized global manager. Transfer passes the fields through in
 * a fixed order, and RepairNames fills in missing company and product names, both on awakening and
 * in the consistency check. Other code reaches the object through its slot in the managers table.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <algorithm>

namespace
{
const char kDefaultCompanyName[] = "YourCompanyName";
const char kUnnamedProduct[] = "QueltPlayer";
// The three engine-version fields carry this flag in the type tree.
constexpr TransferMetaFlags kVersionFieldFlags = kTransferInternalField;

std::string DefaultProductName()
{
    // With /games/Demo as the current directory the name is "Demo". Start-up makes the data folder
    // current, so from then on the result follows that folder.
    return GetLastPathNameComponent(GetCurrentDirectory());
}
} // namespace

template <class TransferFunction> void AspectRatios::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(supported[k4by3], "4:3");
    transfer.Transfer(supported[k5by4], "5:4");
    transfer.Transfer(supported[k16by10], "16:10");
    transfer.Transfer(supported[k16by9], "16:9");
    transfer.Transfer(supported[kOthers], "Others");
    // Pads after the five flags so that the next field starts at an aligned position.
    transfer.Align();
}

PlayerSettings::PlayerSettings(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), productName(DefaultProductName())
{
}

void PlayerSettings::RepairNames()
{
    if (companyName.empty())
        companyName = kDefaultCompanyName;
    // The placeholder name counts as unset and is replaced just like an empty one.
    if (productName.empty() || productName == kUnnamedProduct)
        productName = DefaultProductName();
}

void PlayerSettings::Awaken(AwakenMode mode)
{
    RepairNames();
}

void PlayerSettings::CheckConsistency()
{
    RepairNames();
    // Out-of-range values move to the nearest end: 5 becomes 2 and -1 becomes 0. Awaken repairs
    // the names only and leaves this field as it was read.
    m_RenderingPath = std::clamp(m_RenderingPath, 0, 2);
}

template <class TransferFunction> void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The order of the calls below is the layout of the stored data, and the strings name the
    // fields. Moving, adding or renaming one changes how existing data is read.
    transfer.SetVersion(2);
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(targetPlatform, "targetPlatform");
    transfer.Transfer(targetResolution, "targetResolution");
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    transfer.Transfer(productName, "productName");
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(useAlphaInDashboard, "useAlphaInDashboard");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    transfer.Align();
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
    transfer.Transfer(firstStreamedLevelWithResources, "firstStreamedLevelWithResources");
    transfer.Transfer(queltRebuildLibraryVersion, "queltRebuildLibraryVersion", kVersionFieldFlags);
    transfer.Transfer(queltForwardCompatibleVersion, "queltForwardCompatibleVersion", kVersionFieldFlags);
    transfer.Transfer(queltStandardAssetsVersion, "queltStandardAssetsVersion", kVersionFieldFlags);
}

IMPLEMENT_CLASS(PlayerSettings)
IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)

PlayerSettings& GetPlayerSettings()
{
    // Dereferences without a check, so it needs the settings to be loaded; code that may run
    // earlier takes GetPlayerSettingsPtr and tests for null.
    return *GetPlayerSettingsPtr();
}

PlayerSettings* GetPlayerSettingsPtr()
{
    return static_cast<PlayerSettings*>(GetManagerPtrFromTable(kManagerPlayerSettings));
}
