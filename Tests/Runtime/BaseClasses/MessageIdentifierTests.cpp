/*
 * Tests how message identifiers are collected, sorted by name and numbered. Constructing a named
 * MessageIdentifier adds it to a global registry and destroying it takes it out.
 * InitializeMessageIdentifiers then gives the registered names consecutive IDs, which the tests
 * read back from the records and through GetMessageHandler. Records with the same name share an
 * ID, and disagreements between them are logged. Because the engine's records are global, tests
 * that add their own change the engine's numbers until the fixture numbers the set again.
 */
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One expected message. The ID is not stored, because it is the row's position in the table.
struct MessageRow
{
    const MessageIdentifier* record;
    const char* name;
    int parameterClassID;
    int options;
    // Null when the message names no special argument type for scripts.
    const char* scriptParameterName;
};

constexpr int S = MessageIdentifier::kSendToScripts;
constexpr int SE = MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled;

// The message set in ID order, with every field the scripting host and the
// senders rely on.
const std::vector<MessageRow>& MessageTable()
{
    // A new engine message must be inserted at its sorted place, which shifts the IDs after it.
    // The literal IDs and the count of 38 in the tests below then have to follow.
    static const std::vector<MessageRow> rows = {
        {&kForceRecreateCollider, "ForceRecreateCollider", 0, 0, nullptr},
        {&kOnApplicationFocus, "OnApplicationFocus", kMessageArgBool, S, nullptr},
        {&kOnApplicationPause, "OnApplicationPause", kMessageArgBool, S, nullptr},
        {&kOnApplicationQuit, "OnApplicationQuit", 0, S, nullptr},
        {&kOnBecameInvisible, "OnBecameInvisible", 0, S, nullptr},
        {&kOnBecameVisible, "OnBecameVisible", 0, S, nullptr},
        {&kOnCollisionEnter, "OnCollisionEnter", kMessageArgCollision, S, nullptr},
        {&kOnCollisionExit, "OnCollisionExit", kMessageArgCollision, S, nullptr},
        {&kOnCollisionStay, "OnCollisionStay", kMessageArgCollision, S, nullptr},
        {&kOnConnectedToServer, "OnConnectedToServer", 0, S, nullptr},
        {&kOnControllerColliderHit, "OnControllerColliderHit", kMessageArgManagedObject, S, nullptr},
        {&kOnDidAddComponent, "OnDidAddComponent", kMessageArgComponent, 0, nullptr},
        {&kOnDidModifyMesh, "OnDidModifyMesh", 0, 0, nullptr},
        {&kOnDidModifyMeshBounds, "OnDidModifyMeshBounds", 0, 0, nullptr},
        {&kOnDidModifyMeshDelete, "OnDidModifyMeshDelete", 0, 0, nullptr},
        {&kOnDidModifyMeshValidity, "OnDidModifyMeshValidity", 0, 0, nullptr},
        {&kOnDidRemoveComponent, "OnDidRemoveComponent", kMessageArgComponent, 0, nullptr},
        {&kOnDisconnectedFromMasterServer, "OnDisconnectedFromMasterServer", kMessageArgInt, S,
         "NetworkDisconnection"},
        {&kOnDisconnectedFromServer, "OnDisconnectedFromServer", kMessageArgInt, S, "NetworkDisconnection"},
        {&kOnFailedToConnect, "OnFailedToConnect", kMessageArgInt, S, "NetworkConnectionError"},
        {&kOnFailedToConnectToMasterServer, "OnFailedToConnectToMasterServer", kMessageArgInt, S,
         "NetworkConnectionError"},
        {&kOnJointBreak, "OnJointBreak", kMessageArgFloat, S, nullptr},
        {&kOnLayersChanged, "OnLayersChanged", 0, 0, nullptr},
        {&kOnLevelWasLoaded, "OnLevelWasLoaded", kMessageArgInt, S, nullptr},
        {&kOnMasterServerEvent, "OnMasterServerEvent", kMessageArgInt, S, "MasterServerEvent"},
        {&kOnParticleCollision, "OnParticleCollision", kMessageArgGameObject, S, nullptr},
        {&kOnPlayerConnected, "OnPlayerConnected", kMessageArgInt, S, "NetworkPlayer"},
        {&kOnPlayerDisconnected, "OnPlayerDisconnected", kMessageArgInt, S, "NetworkPlayer"},
        {&kOnPostRender, "OnPostRender", 0, SE, nullptr},
        {&kOnPreCull, "OnPreCull", 0, SE, nullptr},
        {&kOnPreRender, "OnPreRender", 0, SE, nullptr},
        {&kOnServerInitialized, "OnServerInitialized", kMessageArgInt, S, "NetworkPlayer"},
        {&kOnTransformChanged, "OnTransformChanged", kMessageArgInt, 0, nullptr},
        {&kOnTriggerEnter, "OnTriggerEnter", kMessageArgCollider, S, nullptr},
        {&kOnTriggerExit, "OnTriggerExit", kMessageArgCollider, S, nullptr},
        {&kOnTriggerStay, "OnTriggerStay", kMessageArgCollider, S, nullptr},
        {&kOnWillRenderObject, "OnWillRenderObject", 0, SE, nullptr},
        {&kShiftLightmapIndex, "ShiftLightmapIndex", kMessageArgInt, S, nullptr},
    };
    return rows;
}

// Turns a null name into text so that two optional names can be compared by content. Building a
// std::string from a null pointer is undefined behaviour.
std::string Text(const char* s)
{
    return s != nullptr ? s : "(none)";
}

// Counts errors alone, so other kinds of log entry do not disturb a test that uses it.
int ErrorCount(const LogEntryCapture& log)
{
    int n = 0;
    for (const auto& e : log.Entries())
        n += e.mode == kLogModeError ? 1 : 0;
    return n;
}

// Numbering writes IDs into the engine's records. Each test numbers the set
// again at its end, once its own records are gone, so that the engine's
// records leave with the numbers of the engine's set.
class MessageIdentifierTest : public ::testing::Test
{
protected:
    // The framework calls this after the test body has returned, when identifiers local to the
    // body have already been destroyed.
    void TearDown() override { MessageHandler::InitializeMessageIdentifiers(); }
};
} // namespace

// Walks the whole table and checks that each ID, name and field agrees in both directions: from
// the record, from the ID and from the name.
TEST_F(MessageIdentifierTest, NumberingFollowsByteOrderOfTheNames)
{
    LogEntryCapture log;
    // Taken before numbering, so that the check at the end can show that numbering the messages
    // leaves the notification's ID alone.
    const int notificationID = kOnDestroyedComponent.GetMessageID();
    MessageHandler::InitializeMessageIdentifiers();
    const MessageHandler& handler = GetMessageHandler();

    // An ASSERT, because with a different count the rows and IDs would no longer line up and the
    // loop would report one failure after another.
    ASSERT_EQ(handler.GetMessageCount(), static_cast<int>(MessageTable().size()));
    for (std::size_t id = 0; id < MessageTable().size(); ++id)
    {
        const MessageRow& row = MessageTable()[id];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.record->GetMessageID(), static_cast<int>(id));
        EXPECT_STREQ(handler.MessageIDToName(static_cast<int>(id)), row.name);
        EXPECT_EQ(handler.MessageNameToID(row.name), static_cast<int>(id));
        // Looked up by ID and not through row.record, so this checks the handler's numbered entry
        // against the table.
        const MessageIdentifier& numbered = handler.MessageIDToMessageIdentifier(static_cast<int>(id));
        EXPECT_EQ(numbered.GetMessageID(), static_cast<int>(id));
        EXPECT_EQ(numbered.GetParameterClassID(), row.parameterClassID);
        EXPECT_EQ(handler.MessageIDToParameterType(static_cast<int>(id)), row.parameterClassID);
        EXPECT_EQ(numbered.GetOptions(), row.options);
        EXPECT_EQ(Text(numbered.GetScriptParameterName()), Text(row.scriptParameterName));
    }
    // The notification is numbered apart, by the notification manager.
    EXPECT_EQ(kOnDestroyedComponent.GetMessageID(), notificationID);
    EXPECT_EQ(handler.MessageNameToID("OnDestroyedComponent"), -1);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
}

// The flag picks one of two separate sets: true gives the notifications, false the ordinary
// messages. Both are keyed by name.
TEST_F(MessageIdentifierTest, NotificationSetHoldsOnlyTheNotifications)
{
    const auto notifications = MessageIdentifier::GetSortedMessages(true);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications.begin()->first, "OnDestroyedComponent");
    EXPECT_EQ(MessageIdentifier::GetSortedMessages(false).count("OnDestroyedComponent"), 0u);
}

TEST_F(MessageIdentifierTest, OutOfRangeLookupsAnswerEmpty)
{
    MessageHandler::InitializeMessageIdentifiers();
    const MessageHandler& handler = GetMessageHandler();
    // With 38 messages the valid IDs are 0 to 37, so 38 is the first one past the end. It has to
    // grow with the message set.
    for (int id : {-1, 38, 1000})
    {
        EXPECT_STREQ(handler.MessageIDToName(id), "") << id;
        EXPECT_EQ(handler.MessageIDToParameterType(id), 0) << id;
        // An out-of-range ID still yields an identifier that can be read, recognisable by its ID
        // of -1.
        EXPECT_EQ(handler.MessageIDToMessageIdentifier(id).GetMessageID(), -1) << id;
    }
    EXPECT_EQ(handler.MessageNameToID("NoSuchMessage"), -1);
}

TEST_F(MessageIdentifierTest, EqualDefinitionsShareOneIDWithoutReport)
{
    LogEntryCapture log;
    // Same name, options and argument type as the engine's kOnCollisionEnter, so there is nothing
    // to report.
    MessageIdentifier again("OnCollisionEnter", MessageIdentifier::kSendToScripts, kMessageArgCollision);
    // Leaves out the argument type, which must count as equal to the 0 of the engine's definition.
    MessageIdentifier willRender("OnWillRenderObject", SE);
    MessageHandler::InitializeMessageIdentifiers();

    // Still 38 and not 40: the two extra records add no names to the set.
    EXPECT_EQ(GetMessageHandler().GetMessageCount(), 38);
    EXPECT_EQ(again.GetMessageID(), kOnCollisionEnter.GetMessageID());
    // Fixes the shared number itself, since the comparison above would also hold if both records
    // had been left unnumbered.
    EXPECT_EQ(again.GetMessageID(), 6);
    EXPECT_EQ(willRender.GetMessageID(), 36);
    EXPECT_EQ(ErrorCount(log), 0);
}

// Adds a second OnLevelWasLoaded that differs in one field or in all, and checks the reports,
// their order and which definition stays in force.
TEST_F(MessageIdentifierTest, ConflictingDefinitionsAreReportedAndTheFirstWins)
{
    const std::string definitions =
        "There are conflicting definitions of the message: OnLevelWasLoaded. The parameter "
        "of one message has to be the same across all definitions of that message.";
    const std::string options = "There are conflicting options of the message: OnLevelWasLoaded";
    struct Case
    {
        const char* what;
        int options;
        int parameterClassID;
        const char* scriptParameterName;
        // Reports in the order they are logged. The argument type and the script type name are
        // checked separately, so when both differ the definitions text appears twice, followed by
        // the options text.
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"other argument", S, kMessageArgFloat, nullptr, {definitions}},
        {"other argument type name", S, kMessageArgInt, "NetworkPlayer", {definitions}},
        {"other options", S | 4, kMessageArgInt, nullptr, {options}},
        {"everything differs", 0, kMessageArgBool, "MasterServerEvent", {definitions, definitions, options}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogEntryCapture log;
        // Lives for one row only. It leaves the registry at the end of the loop body, so the next
        // row conflicts with the engine's definition and not with this one.
        MessageIdentifier conflicting("OnLevelWasLoaded", c.options, c.parameterClassID,
                                      c.scriptParameterName);
        MessageHandler::InitializeMessageIdentifiers();

        std::vector<std::string> reported;
        for (const auto& e : log.Entries())
        {
            EXPECT_EQ(e.mode, kLogModeError);
            EXPECT_EQ(e.file, "Runtime/BaseClasses/MessageIdentifier");
            reported.push_back(e.message);
        }
        // Compares the full list, so a row that differs in one field must give exactly one report.
        EXPECT_EQ(reported, c.reports);

        // One ID for both; the engine's own (first) definition stays in force.
        const int id = kOnLevelWasLoaded.GetMessageID();
        // The conflicting record adds no name, so OnLevelWasLoaded keeps the place it has in
        // MessageTable, row 23.
        EXPECT_EQ(id, 23);
        EXPECT_EQ(conflicting.GetMessageID(), id);
        const MessageIdentifier& numbered = GetMessageHandler().MessageIDToMessageIdentifier(id);
        EXPECT_EQ(numbered.GetParameterClassID(), kMessageArgInt);
        EXPECT_EQ(numbered.GetOptions(), S);
        // The engine's definition has no script type name, so a null here shows that
        // "NetworkPlayer" or "MasterServerEvent" was not taken over from the other record.
        EXPECT_EQ(numbered.GetScriptParameterName(), nullptr);
    }
}

// Adds four names chosen for their place in the order and checks how the engine's own IDs move
// around them.
TEST_F(MessageIdentifierTest, NamesSortAsUnsignedBytes)
{
    // 'Z' (0x5A) sorts after 'S', lowercase after every uppercase letter, and
    // bytes above 127 after all of ASCII.
    MessageIdentifier lower("onLevelWasLoaded");
    MessageIdentifier upper("Z");
    // The first byte is 0xC3, or 195. Compared as a signed char it would be negative and sort
    // before all the other names. The second escape ends at the 'v', which is not a hex digit.
    MessageIdentifier highByte("\xC3\xA9vent");
    MessageIdentifier prefix("OnDidModifyMeshA");
    MessageHandler::InitializeMessageIdentifiers();

    EXPECT_EQ(kForceRecreateCollider.GetMessageID(), 0);
    // Unchanged by the new names, since all four sort after it.
    EXPECT_EQ(kOnDidModifyMesh.GetMessageID(), 12);
    EXPECT_EQ(prefix.GetMessageID(), 13); // after its prefix, before "OnDidModifyMeshBounds"
    EXPECT_EQ(kOnDidModifyMeshBounds.GetMessageID(), 14);
    // One more than its usual 37, because only the "OnDidModifyMeshA" record sorts before it.
    EXPECT_EQ(kShiftLightmapIndex.GetMessageID(), 38);
    EXPECT_EQ(upper.GetMessageID(), 39);
    EXPECT_EQ(lower.GetMessageID(), 40);
    EXPECT_EQ(highByte.GetMessageID(), 41);
    // Moved from 23 to 24 by the same inserted name.
    EXPECT_EQ(kOnLevelWasLoaded.GetMessageID(), 24);
}

// Uses the size of the registry to check that an original joins and leaves it, while copies do
// neither.
TEST_F(MessageIdentifierTest, RecordsLeaveTheRegistryWhenDestroyedAndCopiesNeverJoin)
{
    const std::size_t before = MessageIdentifier::GetRegisteredMessages().size();
    {
        MessageIdentifier temporary("OnTemporary");
        EXPECT_EQ(MessageIdentifier::GetRegisteredMessages().size(), before + 1);
        MessageIdentifier copy(temporary);
        // A default-constructed identifier has no name and must not join the registry either, as
        // the unchanged size below shows.
        MessageIdentifier assigned;
        assigned = temporary;
        EXPECT_EQ(MessageIdentifier::GetRegisteredMessages().size(), before + 1);
        // An assigned copy still carries the name, even though it is not registered under it.
        EXPECT_STREQ(assigned.GetName(), "OnTemporary");
    }
    // Three identifiers were destroyed at the end of the block but one entry was added, so the
    // destructors of the two unregistered ones must leave the registry as it is.
    EXPECT_EQ(MessageIdentifier::GetRegisteredMessages().size(), before);
}
