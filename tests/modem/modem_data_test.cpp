// The modem driver's data blocks and device commands: stored frames read by
// the independent frame decoder, copies, the property and atom selector
// tables, dialling values that reach the modem, model names, stamps and the
// connection log lines.
#include <fstream>

#include "dice_atoms_util.h"
#include "modem_world.h"

namespace conntest {
namespace {

// Drives the modem driver by device commands, DICE messages and host atoms, and checks what
// arrives in its device and connection blocks. SetUp brings up the surrounding world and then the
// driver, so a test starts with the modem running. Tests make blocks by command, edit fields
// directly and pass the pointers back as QelWord values. Texts put into a block come from the
// driver's allocator, because the free commands release them together with the block. Several
// dialling values also live in database records under keys with 20 in the top byte, which tests
// use both to feed the driver and to see what it stored.
class DataTest : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    StartModem();
  }
  // Names neither a source nor a target, so the copy command makes a new block. The caller owns it
  // and gives it back with DEVCMD_FREE_DEVICE_DATA.
  static ModemDeviceData* NewDevice() { return reinterpret_cast<ModemDeviceData*>(Cmd(DEVCMD_COPY_DEVICE_DATA)); }
  // The text is allocated the way the driver releases it, so a block can own the result. The extra
  // byte carries the terminator: "*70," takes 5 bytes.
  static char* Copy(const char* s) {
    auto* t = static_cast<char*>(Mem_StdAlloc2(strlen(s) + 1, 1));
    memcpy(t, s, strlen(s) + 1);
    return t;
  }
  // The frame of a block as the independent decoder reads it.
  static std::string Decoded(uint32_t command, void* data) {
    DiceDataIo io = {};
    io.data = data;
    // The trailing 1 asks for writing: the driver supplies io.buffer and leaves the frame's length
    // in io.offset. With 0 the same command reads a frame from io.bytes.
    EXPECT_EQ(Cmd(command, reinterpret_cast<QelWord>(&io), 1), 1u);
    // The process id keeps test processes that run side by side from overwriting one another's
    // frame.
    const std::string path = ::testing::TempDir() + "/frame" + std::to_string(getpid()) + ".bin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the decoder opens it.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(io.buffer), io.offset);
    Mem_Free2(io.buffer);
    return Output("python3 " + std::string(QEL_SOURCE_DIR) + "/tests/connection/packed_frames.py " + path);
  }
  // Hands back the answer of the message, 0 or an error number such as 11000. The separate rc is
  // there because the call needs a place for it, and its value is dropped.
  static QelWord Field(uint16_t msg, std::vector<QelWord> args) {
    uint32_t rc = 0;
    return DiceRc(msg, std::move(args), &rc);
  }
};

TEST_F(DataTest, StoredFramesAreReadByTheIndependentDecoderAndBack) {
  ModemDeviceData* d = NewDevice();
  d->port = 1;
  d->speed = 57600;
  d->touchTone = 1;
  d->callWaiting = 1;
  d->phoneLine = 1;
  d->present = 1;  // not stored
  d->speaker = 2;
  snprintf(d->model, sizeof d->model, "Generic 28800 Data Modem");
  d->callWaitingCode = Copy("*70,");
  d->outsidePrefix = Copy("9,");
  // A tuple starts with the item id and ends with the value. The printed text is compared as a
  // whole, so item order counts too: the model, id 13, comes before the speaker, id 11.
  EXPECT_EQ(Decoded(DEVCMD_DEVICE_DATA_IO, d),
            "[[(1, 2, 1), (2, 4, 57600), (3, 3, 1), (4, 3, 0), (5, 3, 1), (13, 9, 'Generic 28800 Data Modem'), "
            "(11, 2, 2), (8, 5, '*70,'), (9, 5, '9,'), (12, 3, 1)]]");
  // The connection takes its port, speed and dialling values from the device, which is why they
  // show up in its frame below without being set here.
  auto* c = reinterpret_cast<ModemConnectionData*>(Cmd(DEVCMD_NEW_CONNECTION_DATA, reinterpret_cast<QelWord>(d)));
  Cmd(DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>("555-1234"));
  Cmd(DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>("QELnet"));
  c->linkLocality = Copy("USA");
  c->linkState = MODEM_LINK_LINKED;
  c->linkIndex = 7;
  // The link state appears as 5 in item 17 and the index 7 in item 18. Items 15 and 16 were not
  // filled in and are written as empty texts rather than left out.
  EXPECT_EQ(Decoded(DEVCMD_CONNECTION_DATA_IO, c),
            "[[(1, 2, 1), (2, 4, 57600), (3, 3, 1), (4, 3, 0), (5, 3, 1), (6, 5, '555-1234'), (7, 5, 'QELnet'), "
            "(8, 5, '*70,'), (9, 5, '9,'), (11, 2, 2), (14, 5, 'USA'), (15, 5, ''), (16, 5, ''), (17, 4, 5), "
            "(18, 4, 7), (19, 4, 0)]]");
  // Back again: the port record is set, missing texts are empty, an empty
  // model takes the default name.
  DiceDataIo io = {};
  io.data = d;
  d->model[0] = 0;
  // The block owns this text, so it is released before the pointer is cleared; clearing alone
  // would leak it.
  Mem_Free2(d->outsidePrefix);
  d->outsidePrefix = nullptr;
  Cmd(DEVCMD_DEVICE_DATA_IO, reinterpret_cast<QelWord>(&io), 1);
  DiceDataIo in = {};
  in.bytes = static_cast<const uint8_t*>(io.buffer);
  in.available = io.offset;
  in.defaultName = "Standard (Hayes Compatible)";
  // This has to be an ASSERT, since the checks below dereference the block that a successful read
  // leaves in in.data.
  ASSERT_EQ(Cmd(DEVCMD_DEVICE_DATA_IO, reinterpret_cast<QelWord>(&in), 0), 1u);
  auto* back = static_cast<ModemDeviceData*>(in.data);
  // The reader reports how far it got, and here that is the entire frame, end mark included.
  EXPECT_EQ(in.consumed, io.offset);
  EXPECT_EQ(back->portRecord, Port());
  EXPECT_STREQ(back->model, "Standard (Hayes Compatible)");
  // A null prefix does not survive the round trip as null: it comes back as an empty text.
  EXPECT_STREQ(back->outsidePrefix, "");
  EXPECT_STREQ(back->callWaitingCode, "*70,");
  EXPECT_EQ(back->present, 0u);
  Cmd(DEVCMD_FREE_DEVICE_DATA, reinterpret_cast<QelWord>(back));
  // An unknown item id, a cut frame and bytes that are no frame give nothing.
  auto* bytes = static_cast<uint8_t*>(io.buffer);
  // The cuts lose one byte, keep three bytes past the 8 that precede the first item, and leave
  // nothing at all.
  for (uint32_t available : {io.offset - 1, 11u, 0u}) {
    DiceDataIo cut = {};
    cut.bytes = bytes;
    cut.available = available;
    EXPECT_EQ(Cmd(DEVCMD_DEVICE_DATA_IO, reinterpret_cast<QelWord>(&cut), 0), 0u) << available;
    // A failed read leaves no half-filled block behind, so the caller has nothing to free.
    EXPECT_EQ(cut.data, nullptr);
  }
  bytes[8] = 99;  // the first item's id
  DiceDataIo unknown = {};
  unknown.bytes = bytes;
  unknown.available = io.offset;
  EXPECT_EQ(Cmd(DEVCMD_CONNECTION_DATA_IO, reinterpret_cast<QelWord>(&unknown), 0), 0u);
  Mem_Free2(io.buffer);
  Cmd(DEVCMD_FREE_CONNECTION_DATA, reinterpret_cast<QelWord>(c));
  Cmd(DEVCMD_FREE_DEVICE_DATA, reinterpret_cast<QelWord>(d));
  // Freeing null is accepted and answers 0.
  EXPECT_EQ(Cmd(DEVCMD_FREE_DEVICE_DATA, 0), 0u);
}

TEST_F(DataTest, NewAndCopiedBlocksOwnTheirTexts) {
  auto* c = reinterpret_cast<ModemConnectionData*>(Cmd(DEVCMD_NEW_CONNECTION_DATA, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->portRecord, Port());
  EXPECT_EQ(c->port, 0u);
  EXPECT_EQ(c->speed, 0u);
  EXPECT_EQ(c->speaker, 0u);
  // Number and network start as empty texts while the two dialling codes start as null, so readers
  // of a new connection must expect both forms.
  EXPECT_STREQ(c->number, "");
  EXPECT_STREQ(c->network, "");
  EXPECT_EQ(c->callWaitingCode, nullptr);
  EXPECT_EQ(c->outsidePrefix, nullptr);
  // A deep copy: both blocks are freed on their own (ASan sees a text freed
  // twice or shared).
  ModemDeviceData* d = NewDevice();
  d->port = 2;
  d->callWaitingCode = Copy("*70,");
  ModemDeviceData* e = NewDevice();
  e->outsidePrefix = Copy("8,");
  // The target already owns the prefix "8,". The copy replaces it with the source's null instead
  // of merging the two blocks, and the old text has to be released on the way.
  EXPECT_EQ(Cmd(DEVCMD_COPY_DEVICE_DATA, reinterpret_cast<QelWord>(d), reinterpret_cast<QelWord>(e)),
            reinterpret_cast<QelWord>(e));
  EXPECT_NE(e->callWaitingCode, d->callWaitingCode);
  EXPECT_STREQ(e->callWaitingCode, "*70,");
  EXPECT_EQ(e->outsidePrefix, nullptr);
  // Copying a block onto itself must leave it as it is; releasing the target's texts first would
  // destroy the source.
  EXPECT_EQ(Cmd(DEVCMD_COPY_DEVICE_DATA, reinterpret_cast<QelWord>(d), reinterpret_cast<QelWord>(d)),
            reinterpret_cast<QelWord>(d));
  EXPECT_STREQ(d->callWaitingCode, "*70,");
  // The connection copy: the device's port onto given data; a new block
  // from the device alone; a zero-filled one from nothing.
  EXPECT_EQ(Cmd(DEVCMD_COPY_CONNECTION_DATA, reinterpret_cast<QelWord>(d), reinterpret_cast<QelWord>(c)),
            reinterpret_cast<QelWord>(c));
  EXPECT_EQ(c->port, 2u);
  d->port = 7;  // names no port: the connection keeps its own
  Cmd(DEVCMD_COPY_CONNECTION_DATA, reinterpret_cast<QelWord>(d), reinterpret_cast<QelWord>(c));
  EXPECT_EQ(c->port, 2u);
  // The device e still holds "*70," from the copy above. The connection needs a text of its own,
  // as both blocks are freed below.
  auto* fromDevice = reinterpret_cast<ModemConnectionData*>(Cmd(DEVCMD_COPY_CONNECTION_DATA, reinterpret_cast<QelWord>(e), 0));
  EXPECT_STREQ(fromDevice->callWaitingCode, "*70,");
  auto* empty = reinterpret_cast<ModemConnectionData*>(Cmd(DEVCMD_COPY_CONNECTION_DATA, 0, 0));
  // Unlike a block from DEVCMD_NEW_CONNECTION_DATA, this one has null where the number would be,
  // and the free command must cope with that.
  EXPECT_EQ(empty->number, nullptr);
  for (ModemConnectionData* x : {c, fromDevice, empty}) Cmd(DEVCMD_FREE_CONNECTION_DATA, reinterpret_cast<QelWord>(x));
  for (ModemDeviceData* x : {d, e}) Cmd(DEVCMD_FREE_DEVICE_DATA, reinterpret_cast<QelWord>(x));
}

TEST_F(DataTest, PropertiesByNumber) {
  const std::string device = AddModem(1, "Generic 28800 Data Modem");
  FakeItem* item = AddModemConnection("", "Line", device, 1, "5551234");
  DiceConnectionRecord* r = LoadConnection(item);
  ASSERT_NE(r, nullptr);
  const QelWord rec = reinterpret_cast<QelWord>(r);
  char text[64] = {};
  uint32_t size = 0;
  struct Set {
    uint32_t property;
    const char* value;
    uint32_t rc;
    const char* readBack;
  } const sets[] = {
      {1000, "COM3", 0, "COM3"},
      {1000, "COM9", 11000, "COM3"},  // no such port: the index stays
      {1000, "LPT1", 11000, "COM3"},
      {1007, "5559876", 0, "5559876"},
      {1007, "555\r\nATZ", 11000, "5559876"},  // no modem commands through a number
      {1006, "*70^M", 11000, ""},
      {1006, "*70,", 0, "*70,"},
  };
  // A refused value must leave the earlier one in place: after "COM9" the port still reads "COM3".
  // The written form "^M" is refused just like a real line end.
  for (const Set& s : sets) {
    EXPECT_EQ(Field(MSG_DICE_SET_CONNECTION_FIELD, {rec, s.property, reinterpret_cast<QelWord>(s.value), strlen(s.value)}),
              s.rc)
        << s.value;
    // The getter is told one byte less than the buffer holds, so the last zero stays and the text
    // is terminated whatever it writes.
    memset(text, 0, sizeof text);
    EXPECT_EQ(Field(MSG_DICE_GET_CONNECTION_FIELD, {rec, s.property, reinterpret_cast<QelWord>(text), sizeof text - 1}), 0u);
    EXPECT_STREQ(text, s.readBack) << s.value;
  }
  // Port names count from one and the stored index from zero, so "COM3" is 2.
  EXPECT_EQ(static_cast<ModemConnectionData*>(r->driverData)->port, 2u);
  // "COM3" needs 5 bytes with its terminator, so a buffer of 4 is refused rather than filled with
  // a cut text.
  EXPECT_EQ(Field(MSG_DICE_GET_CONNECTION_FIELD, {rec, 1000, reinterpret_cast<QelWord>(text), 4}), 11000u);
  // Property 1009 gets 11001, which sets it apart from the 11000 given for an unsuitable value or
  // buffer.
  EXPECT_EQ(Field(MSG_DICE_GET_CONNECTION_FIELD, {rec, 1009, reinterpret_cast<QelWord>(text), 10}), 11001u);
  const struct {
    uint32_t property, size;
  } sizes[] = {{1000, 5}, {1001, 4}, {1007, 8}, {1008, 4}};
  // Text sizes count the terminator: 5 for "COM3" and 8 for "5559876". The speed takes 4 bytes.
  for (const auto& s : sizes) {
    EXPECT_EQ(Field(MSG_DICE_GET_CONNECTION_FIELD_SIZE, {rec, s.property, reinterpret_cast<QelWord>(&size)}), 0u);
    EXPECT_EQ(size, s.size) << s.property;
  }
  uint32_t speed = 33600;
  EXPECT_EQ(Field(MSG_DICE_SET_CONNECTION_FIELD, {rec, 1001, reinterpret_cast<QelWord>(&speed), 4}), 0u);
  EXPECT_EQ(static_cast<ModemConnectionData*>(r->driverData)->speed, 33600u);
  Dice(MSG_DICE_FREE_CONNECTION, {rec});
  // Devices: the bare model name; dialling values from their records.
  const uint32_t tone = 1;
  DB_Put((20u << 24) | 143u, &tone, 4);
  memset(text, 0, sizeof text);
  const QelWord name = reinterpret_cast<QelWord>(device.c_str());
  EXPECT_EQ(Field(MSG_DICE_GET_DEVICE_FIELD, {name, 1001, reinterpret_cast<QelWord>(text), sizeof text - 1}), 0u);
  EXPECT_STREQ(text, "Generic 28800 Data Modem");
  uint32_t value = 0;
  EXPECT_EQ(Field(MSG_DICE_GET_DEVICE_FIELD, {name, 1003, reinterpret_cast<QelWord>(&value), 4}), 0u);
  EXPECT_EQ(value, 1u);
  // The device still names COM2: moving the connection to COM3 above did not touch it.
  EXPECT_EQ(Field(MSG_DICE_GET_DEVICE_FIELD, {name, 1000, reinterpret_cast<QelWord>(text), sizeof text - 1}), 0u);
  EXPECT_STREQ(text, "COM2");
  // Not a modem: not the modem's property.
  AddDevice("Net", DEVICE_TYPE_NETWORK);
  EXPECT_EQ(Field(MSG_DICE_GET_DEVICE_FIELD, {reinterpret_cast<QelWord>("Net"), 1001, reinterpret_cast<QelWord>(text),
                                              sizeof text}),
            11005u);
}

TEST_F(DataTest, HostAtomsReadAndWriteTheSelectedModem) {
  const std::string device = AddModem(1, "Generic 28800 Data Modem");
  AddModemConnection("Home", "Line", device, 1, "5551234");
  AddDevice("Net", DEVICE_TYPE_NETWORK);
  AddConnection("Home", "Office", "Net", 1);
  // The answer word carries a pointer to the text. A null turns into "<0>", so a missing answer
  // shows as a failed comparison instead of a crash.
  auto text = [](QelWord v) { return v != 0 ? std::string(reinterpret_cast<const char*>(v)) : "<0>"; };
  // The selection belongs to the stream id, here 1, and the later atoms on that id act on it.
  SendAtoms(1, {Atom(57, DICE_SELECT_LOCATION_BY_NAME, Text("Home")), Atom(57, DICE_SELECT_CONNECTION, {1})}, true);
  struct Write {
    uint8_t selector;
    Bytes data;
    QelWord read;  // 0: a text read compared below
  } const writes[] = {
      {5, Num(19200, 4), 19200}, {6, Num(0, 1), 0}, {15, Num(4, 1), 3}, {4, Num(3, 1), 0},
  };
  for (const Write& w : writes) {
    SendAtoms(1, {Atom(57, DICE_SELECT_FIELD, {w.selector}), Atom(57, DICE_SET_FIELD, w.data)});
    // Selector 4, the port, is checked further down in the loaded connection, where the host's 3
    // has become index 2.
    if (w.selector != 4) {
      EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {w.selector})}), w.read) << int(w.selector);
    }
  }
  SendAtoms(1, {Atom(57, DICE_SELECT_FIELD, {9}), Atom(57, DICE_SET_FIELD, Text("5550000"))});
  // No field is selected here; selector 9 is still in force from the call before.
  SendAtoms(1, {Atom(57, DICE_SET_FIELD, Text("555\rATH"))});  // refused
  EXPECT_EQ(text(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {9})})), "5550000");
  DiceConnectionRecord* r = LoadConnection(Item("Localities\\Home\\Line"));
  auto* c = static_cast<ModemConnectionData*>(r->driverData);
  EXPECT_EQ(c->port, 2u);
  EXPECT_EQ(c->speaker, 3u);
  EXPECT_EQ(c->touchTone, 0u);
  // Switching tone dialling off for the connection shows in the shared tone record as well.
  EXPECT_EQ(RecordValue((20u << 24) | 143u), 0u);
  // The call-waiting code that makes the dial prefix begin "911".
  c->outsideLine = 1;
  Cmd(DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>("1-555-0000"));
  Mem_Free2(c->outsidePrefix);
  c->outsidePrefix = static_cast<char*>(Mem_StdAlloc2(3, 1));
  strcpy(c->outsidePrefix, "9,");
  c->callWaiting = 1;
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
  // With the outside line on, prefix "9,", code "1," and number "1-555-0000" follow one another,
  // so the first digits dialled are 9, 1, 1.
  SendAtoms(1, {Atom(57, DICE_SELECT_FIELD, {11}), Atom(57, DICE_SET_FIELD, Text("1,"))});
  EXPECT_TRUE(Has(Boxes(), "causes 911 to be dialed")) << ::testing::PrintToString(Boxes());
  // The box is a warning and no refusal: the new code is kept.
  EXPECT_EQ(text(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {11})})), "1,");
  // A network connection's fields are not the modem's.
  SendAtoms(2, {Atom(57, DICE_SELECT_LOCATION_BY_NAME, Text("Home")), Atom(57, DICE_SELECT_CONNECTION, {2})}, true);
  SendAtoms(2, {Atom(57, DICE_SELECT_FIELD, {5}), Atom(57, DICE_SET_FIELD, Num(1, 4))});
  // The device: port, model (cut to its field), speaker.
  SendAtoms(3, {Atom(57, DICE_SELECT_DEVICE_BY_NAME, Text(device))}, true);
  // The host counts ports from one, so index 1 reads as 2.
  EXPECT_EQ(SendAtoms(3, {Atom(57, DICE_GET_FIELD, {4})}), 2u);
  SendAtoms(3, {Atom(57, DICE_SELECT_FIELD, {4}), Atom(57, DICE_SET_FIELD, Num(9, 1))});  // no such port
  EXPECT_EQ(SendAtoms(3, {Atom(57, DICE_GET_FIELD, {4})}), 2u);
  // A model that is too long is shortened, not refused: 62 of the 80 characters remain.
  SendAtoms(3, {Atom(57, DICE_SELECT_FIELD, {16}), Atom(57, DICE_SET_FIELD, Text(std::string(80, 'm')))});
  EXPECT_EQ(text(SendAtoms(3, {Atom(57, DICE_GET_FIELD, {16})})), std::string(62, 'm'));
}

TEST_F(DataTest, ModelNamesStampsAndFixedTexts) {
  struct Check {
    const char* given;
    const char* answer;  // null: none
  } const checks[] = {
      {"Generic 28800 Data Modem", "Modem: Generic 28800 Data Modem"},
      {"Modem: Generic 28800 Data Modem on COM2", "Modem: Generic 28800 Data Modem on COM2"},
      {"Unknown 9600", nullptr},
      {"Bad]\r\nSetup=ATZ", nullptr},
  };
  for (const Check& c : checks) {
    // The command takes over the allocated text it is given, which is why the test frees the
    // answer alone. A bracket or line end in a name is refused; model names serve as section
    // headers in the modem file.
    auto* answer = reinterpret_cast<char*>(Cmd(DEVCMD_CHECK_MODEL_NAME, reinterpret_cast<QelWord>(Copy(c.given))));
    EXPECT_EQ(answer != nullptr ? std::string(answer) : "<none>", c.answer != nullptr ? c.answer : "<none>");
    Mem_Free2(answer);
  }
  const char* other = "Another Modem";
  const struct {
    const char* name;
    const char* answer;
  } displays[] = {{" on COM2", "Standard (Hayes Compatible) on COM2"}, {"x", "Standard (Hayes Compatible)"}};
  for (const auto& d : displays) {
    auto* answer = reinterpret_cast<char*>(Cmd(DEVCMD_MODEL_DISPLAY_NAME, reinterpret_cast<QelWord>(d.name)));
    EXPECT_STREQ(answer, d.answer);
    Mem_Free2(answer);
  }
  // A usable name comes back as the very same pointer, while the answers above are new blocks. A
  // caller must compare the pointers before freeing.
  EXPECT_EQ(Cmd(DEVCMD_MODEL_DISPLAY_NAME, reinterpret_cast<QelWord>(other)), reinterpret_cast<QelWord>(other));
  EXPECT_EQ(Cmd(DEVCMD_DEVICE_STAMP, 0), 0x01015757u);
  EXPECT_EQ(Cmd(DEVCMD_DEVICE_STAMP, 1), 0x01016BD1u);
  EXPECT_EQ(Cmd(DEVCMD_CONNECTION_STAMP, 1), 0x01016BD1u);
  char small[6];
  // Filling the buffer with 'x' makes sure the terminator comes from the driver. "Modem" and its
  // zero fit the 6 bytes exactly.
  memset(small, 'x', sizeof small);
  Cmd(DEVCMD_GET_TYPE_NAME, reinterpret_cast<QelWord>(small), sizeof small);
  EXPECT_STREQ(small, "Modem");
  auto* network = reinterpret_cast<char*>(Cmd(DEVCMD_DEFAULT_NETWORK));
  EXPECT_STREQ(network, "QELnet");
  EXPECT_GE(Mem_Size2(network), 255u);  // a block of 255 bytes (the allocator may round it up)
  Mem_Free2(network);
  for (uint32_t command : {1u, 114u, 127u}) EXPECT_EQ(Cmd(command), 1u);
  EXPECT_EQ(Cmd(DEVCMD_121), 0u);
  // A number that is no command answers 0, which DEVCMD_121 does too.
  EXPECT_EQ(Cmd(999), 0u);
  EXPECT_EQ(Cmd(DEVCMD_GET_PORT), reinterpret_cast<QelWord>(Port()));
}

TEST_F(DataTest, DiallingValuesFromRecordsAndConversionReachTheModemAsDiallingCharacters) {
  const uint32_t on = 1;
  DB_Put((20u << 24) | 144u, &on, 4);
  DB_Put((20u << 24) | 146u, "9,", 3);
  // The size covers seven characters and the terminator, so the line end and what follows it are
  // really in the record.
  DB_Put((20u << 24) | 147u, "*70\rATZ", 8);  // a record with a line end in it
  auto* c = reinterpret_cast<ModemConnectionData*>(Cmd(DEVCMD_NEW_CONNECTION_DATA, 0));
  EXPECT_EQ(Cmd(DEVCMD_RELOAD_NUMBERS, reinterpret_cast<QelWord>(c)), 1u);
  EXPECT_EQ(c->outsideLine, 1u);
  EXPECT_STREQ(c->outsidePrefix, "9,");
  // The bad record is dropped whole, not cut to "*70", and the field becomes an empty text.
  EXPECT_STREQ(c->callWaitingCode, "");
  // Set-up strings in the modem file write a line end as "^M", so this form is refused in a number
  // as well, and the old number stays.
  EXPECT_EQ(Cmd(DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>("555^M")), 0u);
  EXPECT_STREQ(c->number, "");
  Cmd(DEVCMD_FREE_CONNECTION_DATA, reinterpret_cast<QelWord>(c));
  EXPECT_EQ(Cmd(DEVCMD_RELOAD_NUMBERS, 0), 0u);
  // The converted set-up's values: codes with line ends and a port outside
  // 0-3 leave what was there.
  ModemDeviceData* d = NewDevice();
  d->port = 1;
  char code[] = "*70\r";
  char prefix[] = "8,";
  char model[] = "Generic 14400 Data Modem";
  // The 6 is the port. It lies outside the range, so the 1 set above must survive, while the
  // usable values next to it are still taken.
  DiceDeviceValues v = {14400, 1, 1, 1, code, prefix, 6, model};
  EXPECT_EQ(Cmd(DEVCMD_SET_DEVICE_VALUES, reinterpret_cast<QelWord>(d), reinterpret_cast<QelWord>(&v)), 1u);
  EXPECT_EQ(d->port, 1u);
  EXPECT_EQ(d->callWaitingCode, nullptr);
  EXPECT_STREQ(d->outsidePrefix, "8,");
  EXPECT_STREQ(d->model, "Generic 14400 Data Modem");
  EXPECT_EQ(d->speaker, 2u);
  EXPECT_EQ(d->speed, 14400u);
  char stored[16] = {};
  // The accepted prefix goes into the shared record as well as into the block.
  DB_GetStringSized((20u << 24) | 146u, stored, sizeof stored);
  EXPECT_STREQ(stored, "8,");
  Cmd(DEVCMD_FREE_DEVICE_DATA, reinterpret_cast<QelWord>(d));
  EXPECT_EQ(Cmd(DEVCMD_SET_DEVICE_VALUES, 0, reinterpret_cast<QelWord>(&v)), 0u);
}

TEST_F(DataTest, ConnectionLogLinesAreMarkupWithLiteralValues) {
  // The section carries the bare model name, whereas the report target below names it with "Modem:
  // " in front and the port behind. The driver has to strip both to find the Setup line.
  WriteAppFile("MODEMS/MDMCSTM.DAT", "[Generic 28800 Data Modem]\r\n\r\nSetup=AT&F^M\r\n");
  auto* c = reinterpret_cast<ModemConnectionData*>(Cmd(DEVCMD_NEW_CONNECTION_DATA, 0));
  Cmd(DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>("555-1234"));
  // The network name contains markup on purpose: its "<" must come out wrapped in XMP so that it
  // shows as a character and starts no bold text.
  Cmd(DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>("Net<b>"));
  c->speed = 28800;
  c->touchTone = 1;
  c->callWaiting = 1;
  c->callWaitingCode = static_cast<char*>(Mem_StdAlloc2(5, 1));
  strcpy(c->callWaitingCode, "*70,");
  c->speaker = 0;
  const DiceReportTarget target = {0x00200100, 7, "Modem: Generic 28800 Data Modem on COM2"};
  EXPECT_EQ(Cmd(DEVCMD_REPORT_CONNECTION, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>(&target)), 0u);
  // The speaker setting goes in ahead of the closing "^M": speaker 0 turns "AT&F^M" into
  // "AT&FM0^M". The outside line was not switched on and reads "n/a".
  EXPECT_EQ((Display().texts[{0x00200100, 7}]),
            "<B>Number: </B>555-1234\t\t<B>Network: </B>Net<XMP><</XMP>b>\t<B>Speed: </B>28800\r"
            "<B>Touchtone: </B>Yes\t\t<B>Outside Line: </B>n/a\t\t<B>Call Waiting: </B>*70,\r"
            "<B>Setup Modem String: </B>AT&FM0^M\r");
  // Emptied so that the comparison below sees the device report alone.
  Display().texts.clear();
  ModemDeviceData* d = NewDevice();
  d->speaker = 3;
  Cmd(DEVCMD_REPORT_DEVICE, reinterpret_cast<QelWord>(d), reinterpret_cast<QelWord>(&target));
  // A speaker value of 3 adds "L3" where 0 added "M0". A device report has the set-up string and
  // none of the connection's lines.
  EXPECT_EQ((Display().texts[{0x00200100, 7}]), "<B>Setup Modem String: </B>AT&FL3^M\r");
  Cmd(DEVCMD_FREE_DEVICE_DATA, reinterpret_cast<QelWord>(d));
  Cmd(DEVCMD_FREE_CONNECTION_DATA, reinterpret_cast<QelWord>(c));
}

}  // namespace
}  // namespace conntest
