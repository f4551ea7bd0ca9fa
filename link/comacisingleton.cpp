/*
 * Wraps one process-wide ACI engine behind a mutex and mirrors its variables into a Fields record.
 * init() replaces the engine, installs its callbacks, clears the simple-command state and asks for
 * the variable list; initPackets() then binds the listed variables and commands to fields. tick()
 * drives the engine, unpacks variable packets into the fields, records which variables arrived and
 * checks simple-command acknowledgements. Bytes enter through receiveBytes(), readers take copies
 * with fields() or the row lists, and the static engine callbacks reach the object through
 * instance() and re-emit as Qt signals.
 */
#include "link/comacisingleton.h"

#include <QDebug>
#include <QMutexLocker>
#include <array>
#include <cstring>

#include "core/data.h"

namespace {
// Returns the Latin-1 text up to the first zero byte or up to width bytes, whichever comes first;
// a width-4 field holding "ABCD" with no zero gives "ABCD".
QString fieldText(const char *text, size_t width)
{
    // Texts from the aircraft need not be terminated: stop at the field's end.
    size_t n = 0;
    while (n < width && text[n])
        ++n;
    return QString::fromLatin1(text, int(n));
}

// True only when the engine lists the variable and has flagged its entry unpacked; an unknown id
// gives false.
bool unpacked(AciEngine *e, uint16_t varId)
{
    const AciListEntry *entry = aciEngineFindVar(e, varId);
    return entry && entry->unpacked;
}

// The entry's reading count, or 0 for a variable the engine does not list.
quint32 readings(AciEngine *e, uint16_t varId)
{
    const AciListEntry *entry = aciEngineFindVar(e, varId);
    return entry ? entry->readings : 0;
}

// One variable or command id, the packet it is placed in, the field its bytes land in and that
// field's size, used to skip entries wider than their field.
struct Binding {
    uint16_t id;
    int packet;
    void *field;
    size_t room;
};

// The variables bound to the fields, in binding order (the order fixes each
// packet's layout on the wire).
std::array<Binding, 22> variableBindings(ComACISingleTon::Fields &f)
{
    return {{
        {AciVar::GpsHeight, 0, f.gpsHeight, sizeof f.gpsHeight},
        {AciVar::GpsQuality, 0, f.gpsQuality, sizeof f.gpsQuality},
        {AciVar::Var140, 0, f.var140, sizeof f.var140},
        {AciVar::FlightTime, 1, f.flightTime, sizeof f.flightTime},
        {AciVar::Height, 1, f.height, sizeof f.height},
        {AciVar::Longitude, 1, f.longitude, sizeof f.longitude},
        {AciVar::Latitude, 1, f.latitude, sizeof f.latitude},
        {AciVar::Attitude, 1, f.attitude, sizeof f.attitude},
        {AciVar::Velocity, 1, f.velocity, sizeof f.velocity},
        {AciVar::StatusCount, 0, f.statusCount, sizeof f.statusCount},
        {AciVar::Var36, 0, f.var36, sizeof f.var36},
        {AciVar::BatteryVoltage, 1, f.batteryVoltage, sizeof f.batteryVoltage},
        {AciVar::WaypointResponse, 1, f.wpResponse, sizeof f.wpResponse},
        {AciVar::NavigationStatus, 1, f.navStatus, sizeof f.navStatus},
        {AciVar::HomePosition, 0, f.homePosition, sizeof f.homePosition},
        {AciVar::Var169, 0, f.var169, sizeof f.var169},
        {AciVar::Capacity, 0, f.capacity, sizeof f.capacity},
        {AciVar::CapacityUsed, 0, f.capacityUsed, sizeof f.capacityUsed},
        {AciVar::Gas, 1, f.gas, sizeof f.gas},
        {AciVar::CommandAck, 0, f.ack, sizeof f.ack},
        {AciVar::Var39, 0, f.var39, sizeof f.var39},
        {AciVar::StatusText, 0, f.statusText, sizeof f.statusText},
    }};
}
}  // namespace

ComACISingleTon *ComACISingleTon::instance()
{
    // Kept until the process ends; the engine callbacks reach it statically.
    static ComACISingleTon *one = new ComACISingleTon;
    return one;
}

ComACISingleTon::ComACISingleTon()
{
    registerAciRecordTypes();
}

ComACISingleTon::~ComACISingleTon()
{
    delete m_engine;
}

// Creates an engine when there is none; renew deletes the old one first, so any engine pointer
// taken earlier no longer points to a live engine.
AciEngine *ComACISingleTon::engine(bool renew)
{
    QMutexLocker lock(&m_mutex);
    if (renew) {
        delete m_engine;
        m_engine = nullptr;
    }
    if (!m_engine)
        m_engine = new AciEngine();
    return m_engine;
}

void ComACISingleTon::init()
{
    QMutexLocker lock(&m_mutex);
    // A new engine starts with no lists and no packet bindings, so initPackets() binds nothing
    // until a variable list has arrived.
    AciEngine *e = engine(true);
    aciEngineInit(e);
    aciEngineSetRate(e, 100);
    aciEngineSetSendCallback(e, &ComACISingleTon::sendData);
    aciEngineSetVarListCallback(e, &ComACISingleTon::varListUpdated);
    aciEngineSetCmdListCallback(e, &ComACISingleTon::cmdListUpdated);
    aciEngineSetSyncStatusCallback(e, &ComACISingleTon::syncStatus);
    aciEngineSetParListCallback(e, &ComACISingleTon::parListUpdated);
    aciEngineSetRawDataCallback(e, &ComACISingleTon::rawDataReceived);
    // Spare data and command acknowledgements are ignored here; simple-command acknowledgements
    // are read from the bound CommandAck field instead.
    aciEngineSetSpareCallback(e, [](uint16_t, const uint8_t *, uint8_t) {});
    aciEngineSetCmdAckCallback(e, [](uint8_t) {});
    aciEngineSetStorageWriteCallback(e, &Data::aciStorageWrite);
    aciEngineSetStorageDeleteCallback(e, &Data::aciStorageDelete);
    aciEngineSetStorageDoneCallback(e, &Data::aciStorageEnd);
    aciEngineSetStorageReadCallback(e, &Data::aciStorageRead);
    aciEngineSetDebugCallback(e, &ComACISingleTon::debugText);
    // A come-home left unacknowledged by the last connection must not fly
    // off with the next one.
    std::memset(m_fields.simpleQueue, 0, sizeof m_fields.simpleQueue);
    // Clearing ack and m_lastAck together makes any set bit in the next connection's first
    // acknowledgement count as new.
    m_fields.ack[0] = 0;
    // Emptied so that received lists only variables this connection's aircraft has sent.
    m_fields.received.clear();
    m_ackCountdown = 200;
    m_lastAck = 0;
    Data::closeAciStorage();
    // Completion is reported through varListUpdated(), which emits varListUpdateFinished().
    aciEngineRequestVarList(e);
}

void ComACISingleTon::tick()
{
    QMutexLocker lock(&m_mutex);
    AciEngine *e = engine();
    // Ticking before unpacking lets the fields hold this tick's values before the received set is
    // updated and variableUpdated is emitted.
    aciEngineTick(e);
    aciEngineUnpackVarPackets(e);
    for (const Binding &b : variableBindings(m_fields)) {
        // Once unpacked, an id stays in received until the next init().
        if (!m_fields.received.contains(b.id) && unpacked(e, b.id))
            m_fields.received.insert(b.id);
    }
    // The engine's count starts again with each variable list; the field's
    // count only ever grows, so a reader can tell a new reading by it.
    const quint32 gas = readings(e, AciVar::Gas);
    // The field counts ticks in which the engine's count changed to a nonzero value: engine counts
    // 3, 4, 0, 1 add one, nothing, then one; a jump from 4 to 7 within one tick also adds only
    // one.
    if (gas != m_engineGasReadings) {
        m_engineGasReadings = gas;
        if (gas != 0)
            ++m_fields.gasReadings;
    }
    // Emitted on every tick, whether or not any value changed.
    emit variableUpdated();
    checkSimpleCommandAck();
}

void ComACISingleTon::receiveBytes(const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    AciEngine *e = engine();
    // Bytes go to the engine one at a time; engine callbacks may fire inside this loop.
    for (char c : bytes)
        aciEngineReceiveByte(e, uint8_t(c));
}

void ComACISingleTon::comACIGetDeviceVarList()
{
    QMutexLocker lock(&m_mutex);
    aciEngineRequestVarList(engine());
}

void ComACISingleTon::comACIGetDeviceCmdList()
{
    QMutexLocker lock(&m_mutex);
    aciEngineRequestCmdList(engine());
}

void ComACISingleTon::comACIGetDeviceParList()
{
    QMutexLocker lock(&m_mutex);
    aciEngineRequestParList(engine());
}

void ComACISingleTon::initPackets()
{
    QMutexLocker lock(&m_mutex);
    AciEngine *e = engine();
    Fields &f = m_fields;
    for (const Binding &b : variableBindings(f)) {
        AciListEntry *entry = aciEngineFindVar(e, b.id);
        // Entries the engine does not list, or whose item is larger than the field, are skipped,
        // so no binding is wider than its field.
        if (!entry || aciItemSize(entry->item) > b.room)
            continue;
        aciEngineAddVarToPacket(e, b.packet, b.id, b.field);
    }
    // All three commands share command packet 0, the packet that sendSimpleCommand,
    // checkSimpleCommandAck and sendCommandPacket trigger.
    const Binding cmds[] = {
        {5, 0, f.wpCommand, sizeof f.wpCommand},
        {4, 0, &f.wpData, sizeof f.wpData},
        {2, 0, f.simpleQueue, sizeof f.simpleQueue},
    };
    for (const Binding &b : cmds) {
        AciListEntry *entry = aciEngineFindCmd(e, b.id);
        if (!entry || aciItemSize(entry->item) > b.room)
            continue;
        aciEngineAddCmdToPacket(e, b.packet, b.id, b.field);
    }
    aciEngineSendCmdPacketConfig(e, 0, 1);
    aciEngineSendVarPacketConfig(e, 0);
    aciEngineSendVarPacketConfig(e, 1);
}

// A zero slot counts as empty, so command 0 cannot be queued; with all 8 slots taken the command
// is dropped without notice. With slots {6, 0, ...} a new command goes to slot 1.
void ComACISingleTon::sendSimpleCommand(quint8 command)
{
    QMutexLocker lock(&m_mutex);
    int slot = -1;
    for (int i = 0; i < 8; ++i) {
        if (m_fields.simpleQueue[i] == 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return;
    m_fields.simpleQueue[slot] = command;
    qDebug() << "simple command: " << int(command);
    m_ackCountdown = 200;
    aciEngineTriggerCmdPacket(engine(), 0);
}

// Runs from tick(). A slot clears only when its bit rises from 0 to 1: with m_lastAck 0b001 and
// ack 0b011, only slot 1 clears, and a slot whose bit is already set waits for it to drop and rise
// again.
void ComACISingleTon::checkSimpleCommandAck()
{
    const quint8 ack = m_fields.ack[0];
    if (ack != m_lastAck) {
        qDebug() << "sdc Ack:" << QString::number(ack, 2);
        for (int i = 0; i < 8; ++i) {
            const quint8 bit = quint8(1u << i);
            if ((ack & bit) && !(m_lastAck & bit) && m_fields.simpleQueue[i]) {
                qDebug() << int(m_fields.simpleQueue[i]) << "acked";
                m_fields.simpleQueue[i] = 0;
            }
        }
        m_lastAck = ack;
    }
    bool pending = false;
    for (quint8 slot : m_fields.simpleQueue)
        pending = pending || slot != 0;
    // With nothing pending the countdown stays at 200, so a resend comes only after 200 ticks with
    // a command outstanding.
    if (!pending) {
        m_ackCountdown = 200;
        return;
    }
    if (--m_ackCountdown <= 0) {
        qDebug() << "timeout!";
        aciEngineTriggerCmdPacket(engine(), 0);
        m_ackCountdown = 200;
    }
}

// The number of occupied slots, from 0 to 8.
int ComACISingleTon::pendingSimpleCommands()
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (quint8 slot : m_fields.simpleQueue)
        n += slot != 0;
    return n;
}

namespace {
// Called after each setWaypointCommand() once the lock is released; empty unless set through
// setAfterWaypointCommandForTest().
std::function<void()> afterWaypointCommand;
}

void ComACISingleTon::setAfterWaypointCommandForTest(std::function<void()> call)
{
    afterWaypointCommand = std::move(call);
}

// Stores six bytes low byte first: bytes0to3 0x04030201 and bytes4to5 0x0605 give wpCommand 01 02
// 03 04 05 06.
void ComACISingleTon::setWaypointCommand(quint32 bytes0to3, quint16 bytes4to5)
{
    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < 4; ++i)
            m_fields.wpCommand[i] = quint8(bytes0to3 >> (8 * i));
        m_fields.wpCommand[4] = quint8(bytes4to5 & 0xFF);
        m_fields.wpCommand[5] = quint8(bytes4to5 >> 8);
    }
    // Runs outside the lock, so the hook can call back into this object without waiting on
    // m_mutex.
    if (afterWaypointCommand)
        afterWaypointCommand();
}

// Only stores the waypoint; it is sent when command packet 0 is next triggered.
void ComACISingleTon::setWaypointData(ZEPH_WAYPOINT wp)
{
    QMutexLocker lock(&m_mutex);
    m_fields.wpData = wp;
}

// The argument is ignored; command packet 0 is triggered every time.
void ComACISingleTon::sendCommandPacket(int)
{
    QMutexLocker lock(&m_mutex);
    aciEngineTriggerCmdPacket(engine(), 0);
}

void ComACISingleTon::sendFrame(quint8 messageId, quint8 destination, quint8 source,
                                const QByteArray &payload)
{
    QMutexLocker lock(&m_mutex);
    // Payloads longer than 65535 bytes are cut to their first 65535 bytes, since the length is
    // passed as 16 bits.
    aciEngineSendFrame(engine(), messageId, destination, source, payload.constData(),
                       uint16_t(qMin(payload.size(), 0xFFFF)));
}

// A copy taken under the lock, so a reader gets one consistent set of values even while tick()
// writes.
ComACISingleTon::Fields ComACISingleTon::fields()
{
    QMutexLocker lock(&m_mutex);
    return m_fields;
}

// Walks entries 0 to count-1 through the given accessors and stops at the first missing entry;
// textB becomes the name, textC the unit and textA the description.
QList<ComACISingleTon::Row> ComACISingleTon::rows(AciListEntry *(*at)(AciEngine *, int),
                                                  uint16_t (*count)(const AciEngine *))
{
    QMutexLocker lock(&m_mutex);
    AciEngine *e = engine();
    QList<Row> out;
    const int n = count(e);
    for (int i = 0; i < n; ++i) {
        const AciListEntry *entry = at(e, i);
        if (!entry)
            break;
        Row r;
        r.id = entry->item.id;
        r.type = entry->item.type;
        r.name = fieldText(entry->item.textB, sizeof entry->item.textB);
        r.unit = fieldText(entry->item.textC, sizeof entry->item.textC);
        r.description = fieldText(entry->item.textA, sizeof entry->item.textA);
        out << r;
    }
    return out;
}

QList<ComACISingleTon::Row> ComACISingleTon::variableRows() { return rows(aciEngineVarAt, aciEngineVarCount); }
QList<ComACISingleTon::Row> ComACISingleTon::commandRows() { return rows(aciEngineCmdAt, aciEngineCmdCount); }
QList<ComACISingleTon::Row> ComACISingleTon::parameterRows() { return rows(aciEngineParAt, aciEngineParCount); }

// ---- Engine callbacks (called with the mutex held) -----------------------------

void ComACISingleTon::sendData(const uint8_t *frame, uint16_t length)
{
    // Static callbacks have no object, so the signal goes through instance(); the frame is copied
    // into the QByteArray before the emit.
    emit instance()->writeData(QByteArray(reinterpret_cast<const char *>(frame), length));
}

void ComACISingleTon::varListUpdated()
{
    qDebug() << "+++++++++++++ aciVarListUp";
    emit instance()->varListUpdateFinished();
}

void ComACISingleTon::cmdListUpdated()
{
    qDebug() << "+++++++++++++ cmdListUp";
    emit instance()->cmdListUpdateFinished();
}

void ComACISingleTon::parListUpdated()
{
    qDebug() << "+++++++++++++ parListUp";
    emit instance()->parListUpdateFinished();
}

void ComACISingleTon::syncStatus(uint8_t list, uint8_t percent)
{
    emit instance()->syncStatusUpdated(list, percent);
}

void ComACISingleTon::rawDataReceived(uint8_t source, uint8_t messageId, const uint8_t *data,
                                      uint16_t length)
{
    // Only message id 129 from the radio address with exactly the size of the reduced link-info
    // record is taken; anything else is ignored.
    if (source != ACI_ADDR_RADIO || messageId != 129 || length != sizeof(ZEPH_RF_API_LINKINFO_REDUCED))
        return;
    ComACISingleTon *self = instance();
    // Keeps the latest link info in the object and emits that stored copy.
    std::memcpy(&self->m_linkInfo, data, sizeof self->m_linkInfo);
    emit self->linkInfo(self->m_linkInfo);
}

void ComACISingleTon::debugText(const char *text)
{
    qDebug() << "aci C" << text;
}
