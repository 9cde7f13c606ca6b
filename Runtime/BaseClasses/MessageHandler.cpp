/*
 * Decides which function receives a message sent to an object, from the object's class ID and the
 * message's number. The steps depend on each other: messages are numbered first, registrations
 * then use those numbers as indexes, and BuildHandlerTables turns the registrations into the
 * tables used for delivery. SendMessageToObject asks for the class's support bit before
 * HandleMessage looks up the function. WillHandleMessage gives a finer answer for a single
 * receiver, since a general handler may come with a check of its own.
 */
#include "Runtime/BaseClasses/MessageHandler.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

// Registrations land in one table per class ID while the classes' post-
// initialise functions run. BuildHandlerTables then merges each table with
// those of its bases, nearest base first, so a class inherits every handler
// it does not define itself; the merged tables and one bit per (class,
// message) are kept for the rest of the run. The bits are laid out message by
// message (class ID + message ID x class count), so one message's classes are
// neighbours.

namespace
{
constexpr const char* kMessageHandlerSource = "Runtime/BaseClasses/MessageHandler";

// A static inside the function exists from the first call on, so registration does not depend on
// the order in which static objects are constructed.
std::vector<MessageCallbackTable>& CollectedTables()
{
    static std::vector<MessageCallbackTable> tables;
    return tables;
}

MessageCallbackTable* CollectingTable(int classID)
{
    if (classID < 0 || classID >= Object::GetMaxClassID())
    {
        ErrorString(Format("Cannot register a message handler for class ID %d: it is out of range", classID));
        return nullptr;
    }
    auto& tables = CollectedTables();
    // Growing may move the tables, so a pointer returned by an earlier call must not be kept
    // across another one.
    if (static_cast<std::size_t>(classID) >= tables.size())
        tables.resize(static_cast<std::size_t>(classID) + 1);
    return &tables[static_cast<std::size_t>(classID)];
}

// Both vectors always grow together, so an index valid for the handlers is valid for their
// parameter class IDs too. The table never shrinks here.
void GrowTable(MessageCallbackTable& table, std::size_t size)
{
    if (table.handlers.size() < size)
    {
        table.handlers.resize(size, nullptr);
        table.parameterClassIDs.resize(size, kMessageArgNone);
    }
}

// Fills what `table` lacks from `base`.
void MergeBaseTable(MessageCallbackTable& table, const MessageCallbackTable& base)
{
    GrowTable(table, base.handlers.size());
    for (std::size_t m = 0; m < base.handlers.size(); ++m)
    {
        // Only empty places are filled, so what the class or a nearer base has set wins. The
        // parameter class ID travels with its handler, because it describes that function's
        // argument.
        if (table.handlers[m] == nullptr && base.handlers[m] != nullptr)
        {
            table.handlers[m] = base.handlers[m];
            table.parameterClassIDs[m] = base.parameterClassIDs[m];
        }
    }
    // The general handler and its check are taken as a pair. A class with a general handler but no
    // check keeps it that way and does not pick up a base's check.
    if (table.generalHandler == nullptr)
    {
        table.generalHandler = base.generalHandler;
        table.canHandle = base.canHandle;
    }
}

const MessageCallbackTable* TableAt(const std::vector<MessageCallbackTable>& tables, int classID)
{
    // The cast turns a negative ID into a very large number, so one comparison rejects both ends
    // of the range.
    if (static_cast<unsigned>(classID) >= tables.size())
        return nullptr;
    return &tables[static_cast<std::size_t>(classID)];
}

MessageCallback OwnHandler(const MessageCallbackTable& table, int messageID)
{
    // A table reaches only as far as the highest message registered for the class or its bases, so
    // a valid message ID can lie past its end and simply has no handler.
    if (static_cast<unsigned>(messageID) >= table.handlers.size())
        return nullptr;
    return table.handlers[static_cast<std::size_t>(messageID)];
}
} // namespace

// ---------------------------------------------------------------------------
// Numbering

void MessageHandler::InitializeMessageIdentifiers()
{
    MessageHandler& handler = GetMessageHandler();
    handler.SetMessageIdentifiers(MessageIdentifier::GetSortedMessages(false));
    // The list above holds copies, so the numbers are also handed to the message records by name;
    // RegisterClassHandler refuses a message whose ID is still negative.
    for (const auto& [name, id] : handler.m_NameToID)
        MessageIdentifier::AssignMessageIDToRecords(name, id, false);
}

void MessageHandler::SetMessageIdentifiers(const MessageIdentifier::SortedMessages& sorted)
{
    m_Identifiers.clear();
    m_NameToID.clear();
    m_Identifiers.reserve(sorted.size());
    int id = 0;
    for (const auto& [name, record] : sorted)
    {
        // The ID is the position in sorted order, counted from 0, which is what lets m_Identifiers
        // be indexed by message ID.
        m_NameToID[name] = id;
        m_Identifiers.push_back(record);
        m_Identifiers.back().SetMessageID(id);
        ++id;
    }
}

// ---------------------------------------------------------------------------
// Registration

void MessageHandler::RegisterClassHandler(int classID, const MessageIdentifier& message,
                                          MessageCallback handler, int parameterClassID)
{
    const int messageID = message.GetMessageID();
    if (messageID < 0)
    {
        ErrorString(Format("The message %s was registered for class ID %d before the messages were numbered",
                           message.GetName(), classID));
        return;
    }
    MessageCallbackTable* table = CollectingTable(classID);
    if (table == nullptr)
        return;
    // Message ID 5 makes the table at least six entries long, with nullptr for messages not
    // registered. Registering the same message again for the class replaces the earlier handler.
    GrowTable(*table, static_cast<std::size_t>(messageID) + 1);
    table->handlers[static_cast<std::size_t>(messageID)] = handler;
    table->parameterClassIDs[static_cast<std::size_t>(messageID)] = parameterClassID;
}

void MessageHandler::RegisterClassGeneralHandler(int classID, MessageCallback handler,
                                                 CanHandleMessageCallback canHandle)
{
    MessageCallbackTable* table = CollectingTable(classID);
    if (table == nullptr)
        return;
    table->generalHandler = handler;
    table->canHandle = canHandle;
}

void MessageHandler::BuildHandlerTables()
{
    // Only concrete classes are ever receivers; the highest of them bounds the
    // kept tables. Abstract classes above it still pass their handlers down
    // before they are dropped.
    std::vector<int> concrete;
    Object::FindAllDerivedClasses(ClassID_Object, concrete, true);
    int highest = 0;
    for (int classID : concrete)
        highest = std::max(highest, classID);

    std::vector<MessageCallbackTable> tables = std::move(CollectedTables());
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. Registrations
    // made after this point collect afresh and have no effect on delivery until the tables are
    // built again.
    CollectedTables().clear();
    if (tables.size() < static_cast<std::size_t>(highest) + 1)
        tables.resize(static_cast<std::size_t>(highest) + 1);

    for (std::size_t i = 0; i < tables.size(); ++i)
    {
        const int classID = static_cast<int>(i);
        if (classID == ClassID_Object || Object::FindClassRecord(classID) == nullptr)
            continue;
        // The walk stops before Object, so handlers registered for Object itself are not
        // inherited. The order of class IDs does not matter: a base merged earlier already carries
        // its own bases' handlers, one merged later does not, but the walk visits those bases
        // anyway and finds the same nearest handler.
        for (int base = Object::GetSuperClassID(classID); base > ClassID_Object;
             base = Object::GetSuperClassID(base))
        {
            if (const MessageCallbackTable* baseTable = TableAt(tables, base))
                MergeBaseTable(tables[i], *baseTable);
        }
    }
    tables.resize(static_cast<std::size_t>(highest) + 1);

    GetMessageHandler().Initialize(tables);
}

// ---------------------------------------------------------------------------
// The bits

void MessageHandler::Initialize(const std::vector<MessageCallbackTable>& tables)
{
    // The message count is taken from the current numbering, so the identifiers must be set before
    // this runs.
    m_Tables = tables;
    m_ClassCount = static_cast<int>(m_Tables.size());
    m_TableMessageCount = static_cast<int>(m_NameToID.size());
    const std::size_t bits =
        static_cast<std::size_t>(m_ClassCount) * static_cast<std::size_t>(m_TableMessageCount);
    // Rounds up to whole 64-bit words, all bits off: 10 classes and 7 messages need 70 bits, and
    // (70 + 63) / 64 gives 2 words.
    m_Supported.assign((bits + 63) / 64, 0);

    for (int classID = 0; classID < m_ClassCount; ++classID)
    {
        const MessageCallbackTable& table = m_Tables[static_cast<std::size_t>(classID)];
        for (int messageID = 0; messageID < m_TableMessageCount; ++messageID)
        {
            const MessageIdentifier& message = m_Identifiers[static_cast<std::size_t>(messageID)];
            const bool own = OwnHandler(table, messageID) != nullptr;
            // A general handler counts only for messages marked kSendToScripts; a handler for the
            // message itself counts without that mark.
            bool handles = own || (table.generalHandler != nullptr &&
                                   message.HasOption(MessageIdentifier::kSendToScripts));
            if (!handles)
                continue;
            const int expected =
                own ? table.parameterClassIDs[static_cast<std::size_t>(messageID)] : kMessageArgNone;
            // A handler registered with kMessageArgNone fits any message, and so does a general
            // handler, which declares no parameter type. On a mismatch only the bit stays off; the
            // function remains in the table.
            if (expected != kMessageArgNone && expected != message.GetParameterClassID())
            {
                LogMessageString(
                    Format("The message: %s in the class with classID: %d uses a parameter type that is "
                           "different from the message's parameter type: %d != %d.",
                           message.GetName(), classID, expected, message.GetParameterClassID()),
                    0, kMessageHandlerSource, __LINE__, kLogModeError);
                handles = false;
            }
            SetMessageHandledByClass(classID, messageID, handles);
        }
    }
}

void MessageHandler::SetMessageHandledByClass(int classID, int messageID, bool handled)
{
    if (static_cast<unsigned>(classID) >= static_cast<unsigned>(m_ClassCount) ||
        static_cast<unsigned>(messageID) >= static_cast<unsigned>(m_TableMessageCount))
        return;
    // With 10 classes, class 4 and message 7 give bit 4 + 7 x 10 = 74, which is bit 10 of word 1.
    // Changing m_ClassCount would move the bits, so they are valid only for the count they were
    // laid out with.
    const std::size_t bit = static_cast<std::size_t>(classID) +
                            static_cast<std::size_t>(messageID) * static_cast<std::size_t>(m_ClassCount);
    const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
    if (handled)
        m_Supported[bit >> 6] |= mask;
    else
        m_Supported[bit >> 6] &= ~mask;
}

// ---------------------------------------------------------------------------
// Delivery

void MessageHandler::HandleMessage(Object* receiver, int classID, int messageID, MessageData& data)
{
    // Neither the support bits nor canHandle are consulted here; a caller that cares asks
    // beforehand. A handler for the message, inherited ones included, goes before the general
    // handler.
    const MessageCallbackTable* table = TableAt(m_Tables, classID);
    if (table == nullptr)
        return;
    MessageCallback handler = OwnHandler(*table, messageID);
    if (handler == nullptr)
        handler = table->generalHandler;
    // A bit switched on by hand for a class without any handler reaches nothing.
    if (handler != nullptr)
        handler(receiver, messageID, data);
}

bool MessageHandler::WillHandleMessage(Object* receiver, int classID, int messageID)
{
    const MessageCallbackTable* table = TableAt(m_Tables, classID);
    if (table == nullptr || static_cast<unsigned>(messageID) >= m_Identifiers.size())
        return false;
    // A handler for the message itself settles the answer without asking the receiver.
    if (OwnHandler(*table, messageID) != nullptr)
        return true;
    if (table->generalHandler == nullptr ||
        !m_Identifiers[static_cast<std::size_t>(messageID)].HasOption(MessageIdentifier::kSendToScripts))
        return false;
    // A general handler without a check takes everything it is given.
    if (table->canHandle == nullptr)
        return true;
    // The check takes an argument by reference, but no message is being sent yet, so it is given
    // an empty one.
    MessageData empty;
    return table->canHandle(receiver, messageID, empty);
}

// ---------------------------------------------------------------------------
// Names

const MessageIdentifier& MessageHandler::MessageIDToMessageIdentifier(int messageID) const
{
    // Static, so the reference returned for an unknown ID stays valid after the call.
    static const MessageIdentifier kNoMessage;
    if (static_cast<unsigned>(messageID) >= m_Identifiers.size())
        return kNoMessage;
    return m_Identifiers[static_cast<std::size_t>(messageID)];
}

const char* MessageHandler::MessageIDToName(int messageID) const
{
    return MessageIDToMessageIdentifier(messageID).GetName();
}

int MessageHandler::MessageIDToParameterType(int messageID) const
{
    return MessageIDToMessageIdentifier(messageID).GetParameterClassID();
}

int MessageHandler::MessageNameToID(const std::string& name) const
{
    auto it = m_NameToID.find(name);
    // The -1 for an unknown name can be passed on: the lookups by ID treat it as out of range.
    return it != m_NameToID.end() ? it->second : -1;
}

MessageHandler& GetMessageHandler()
{
    static MessageHandler handler;
    return handler;
}

// The data is taken by value, so a handler that changes it changes this call's copy and not the
// sender's. An object or record it points to is still shared.
void SendMessageToObject(Object& object, const MessageIdentifier& message, MessageData data)
{
    MessageHandler& handler = GetMessageHandler();
    const int classID = object.GetClassID();
    if (handler.HasMessageCallback(classID, message.GetMessageID()))
        handler.HandleMessage(&object, classID, message.GetMessageID(), data);
}
