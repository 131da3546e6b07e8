// One cabinet's values object: what a reply's store tells, and the lost and back states.
#include "support/TestSupport.h"

#include "comm/uKModbus.h"
#include "model/uCabinetValues.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Turns each recorded emission into its first argument, in the order the signals came, so
// comparing with an expected vector checks which blocks were told, their order and how many times
// each came.
std::vector<TValueBlock> blocksOf(const QSignalSpy& spy)
{
    std::vector<TValueBlock> blocks;
    for (const QList<QVariant>& call : spy) blocks.push_back(call.at(0).value<TValueBlock>());
    return blocks;
}

// One reply's register range, from first for count words; told lists the blocks changed must carry
// for that range, each once.
struct StoreCase {
    const char* name;
    int first;
    int count;
    std::vector<TValueBlock> told; // in the order of the blocks' enumeration
};

class StoreTells : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreTells, OnceForEachBlockTheReplyFilled)
{
    const StoreCase& c = GetParam();
    TCabinetValues v(4);
    QSignalSpy changed(&v, &TCabinetValues::changed);
    // Every word is 7, so the mirror check below shows that each register from first to first +
    // count - 1 was written. For Parameters that is 40001 to 40035.
    std::vector<uint16_t> words(size_t(c.count), 7);
    v.StoreRegisters(c.first, words.data(), c.count);
    EXPECT_EQ(blocksOf(changed), c.told);
    EXPECT_TRUE(v.Heard());
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(v.RegMirror[size_t(c.first + i)], 7) << i;
}

using B = TValueBlock;
// A range may cross into a second block. For example, 30001 with 44 words tells Measurements and
// then Battery, and 40081 with 11 words tells Parameters and then Masks. The name field becomes
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Blocks, StoreTells,
    ::testing::Values(StoreCase{"SystemValues", 30001, 44, {B::Measurements, B::Battery}},
                      StoreCase{"SystemTail", 30061, 31, {B::Measurements, B::Status}},
                      StoreCase{"Parameters", 40001, 35, {B::Parameters}},
                      StoreCase{"ModuleBlock", 30151, 35, {B::Modules}},
                      StoreCase{"MaskPoll", 40081, 11, {B::Parameters, B::Masks}},
                      StoreCase{"RecordCounters", 40051, 5, {B::Records}},
                      StoreCase{"Options", 51021, 10, {B::Configuration, B::Options}},
                      StoreCase{"ConfigRegisters", 51201, 8, {B::Configuration}},
                      StoreCase{"Texts", 53000, 30, {B::Texts}},
                      StoreCase{"ReceiveBuffer", 54000, 103, {B::ReceiveBuffer}}),
    [](const ::testing::TestParamInfo<StoreCase>& i) { return std::string(i.param.name); });

TEST(CabinetValues, IdentificationAndRecordsTellTheirBlock)
{
    TCabinetValues v(2);
    QSignalSpy changed(&v, &TCabinetValues::changed);
    // Ten bytes, padded with blanks; the check below trims the text, so trailing padding does not
    // matter.
    const uint8_t version[10] = {'V', '1', '.', '0', ' ', ' ', ' ', ' ', ' ', ' '};
    v.StoreIdentification(2, version);
    v.StoreIdentification(9, version); // no such object: nothing stored, nothing told
    TRecordData rec;
    rec.RecNo = 12;
    v.StoreRecord(rec);
    // Exactly two emissions, so the store to object 9 between them told nothing.
    EXPECT_EQ(blocksOf(changed), (std::vector<TValueBlock>{B::Identification, B::Records}));
    EXPECT_EQ(v.VersionText().trimmed(), "V1.0");
    EXPECT_EQ(v.RecInfo.Rec.RecNo, 12);
    EXPECT_EQ(v.RecInfo.RecReplyRecvd, FlagOn);
}

// lost comes on the first MarkLost only. A store ends the lost state and emits back once. A
// NoteReply while not lost emits nothing.
TEST(CabinetValues, LostOnceUntilTheNextReplyThenBackOnce)
{
    TCabinetValues v(5);
    QSignalSpy lost(&v, &TCabinetValues::lost);
    QSignalSpy back(&v, &TCabinetValues::back);
    v.NoteReply();
    EXPECT_EQ(back.count(), 0) << "never lost: nothing to come back from";
    v.MarkLost();
    v.MarkLost();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(v.IsLost());
    const uint16_t word = 2300;
    v.StoreRegisters(RegInVolt, &word, 1);
    EXPECT_EQ(back.count(), 1);
    EXPECT_FALSE(v.IsLost());
    v.NoteReply();
    EXPECT_EQ(back.count(), 1);
}

// The codec stores a reply in the object of the address that answered it, and a write's echo
// changes no values but says the cabinet answers.
TEST(CabinetValues, TheCodecStoresIntoTheObjectOfTheAnsweringAddress)
{
    TCabinetValues one(1);
    TCabinetValues two(2);
    uint8_t tx[CommBufSize] = {};
    // The lookup gives the codec the values object for an answering address: 2 maps to two, and
    // every other address maps to one.
    TMModbus mb(tx, [&](int a) -> TCabinetValues& { return a == 2 ? two : one; });
    QSignalSpy changedOne(&one, &TCabinetValues::changed);
    QSignalSpy changedTwo(&two, &TCabinetValues::changed);
    TLinkRequest read;
    read.addr = 2;
    read.func = 4;
    read.startReg = RegInVolt;
    read.count = 1;
    // The reply below is checked as the answer to the request framed just before it.
    mb.BuildFrame(read);
    // Address 2, function 4, two data bytes 0x09 0x00, read high byte first as 0x0900. It lands
    // only in two's mirror at RegInVolt.
    const std::vector<uint8_t> reply = WithCrc({2, 4, 2, 0x09, 0x00});
    ASSERT_TRUE(mb.CheckReply(reply.data(), int(reply.size())));
    EXPECT_EQ(two.RegMirror[RegInVolt], 0x0900);
    EXPECT_EQ(one.RegMirror[RegInVolt], 0);
    EXPECT_EQ(changedTwo.count(), 1);
    EXPECT_EQ(changedOne.count(), 0);

    TLinkRequest write;
    write.addr = 1;
    write.func = 6;
    write.startReg = 40002;
    write.value = 3;
    mb.BuildFrame(write);
    const std::vector<uint8_t> echo = WithCrc({1, 6, 0x9C, 0x41, 0x00, 0x03});
    ASSERT_TRUE(mb.CheckReply(echo.data(), int(echo.size())));
    EXPECT_TRUE(one.Heard());
    EXPECT_EQ(changedOne.count(), 0) << "an echo stores nothing";
    // The written value 3 reaches no field through the echo; Para40002 keeps its reset value.
    EXPECT_EQ(one.UpsData.Para40002, 0);
}

// A link keeps one object per address for its life; a stray address gets one no cabinet shares.
TEST(CabinetValues, TheLinkKeepsOneObjectPerAddress)
{
    // Resets the test support's globals first, so FrmCom is the link in its reset state.
    ResetAll();
    TFrmCom& link = *FrmCom;
    // For each address from 0 to MaxDevAddr: repeated calls give the same object, it knows its own
    // address, and it differs from its neighbour's.
    for (int a = 0; a <= MaxDevAddr; ++a) {
        EXPECT_EQ(&link.Values(a), &link.Values(a)) << a;
        EXPECT_EQ(link.Values(a).Address(), a);
        if (a > 0) EXPECT_NE(&link.Values(a), &link.Values(a - 1)) << a;
    }
    // Address 16 and address -1 give one shared object, and no in-range address has it.
    TCabinetValues& stray = link.Values(16);
    EXPECT_EQ(&stray, &link.Values(-1));
    for (int a = 0; a <= MaxDevAddr; ++a) EXPECT_NE(&stray, &link.Values(a)) << a;
}

} // namespace
