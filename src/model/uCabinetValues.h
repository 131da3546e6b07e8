// What the tool knows of one cabinet address: everything the codec stores from that cabinet's
// accepted replies. The link keeps one object per address (TFrmCom::Values) and is the only one
// that fills it; windows and commands read the object of the address they show or poll, and
// follow it through its signals. Code that has no link (a test, a model-level check) keeps an
// instance of its own.
#pragma once

#include "model/UShareData.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

// Places in CfgRx beyond the two texts and the single registers.
constexpr int CfgCompanyAt = 0;  // CompanyLength bytes from 53000
constexpr int CfgModelAt = 15;   // ModelLength bytes from 53020
constexpr int CfgVersionAt = 25; // 10 bytes of identification object 2
constexpr int CfgVersionLength = 10;
constexpr int CfgTypeAt = 41; // 3 bytes of identification object 1, then the rating's two bytes
constexpr int CfgTypeLength = 3;
constexpr int CfgRatingAt = 45;
constexpr int CfgIdentLength = 6; // what object 1 carries: the type and the rating

// The parts of a cabinet's values that one reply fills, as the windows and the poll read them.
enum class TValueBlock {
    Measurements,   // 30001..30081 and 30092..30099: the system's voltages, currents, load
    Battery,        // 30031..30040
    Status,         // 30082..30091: the status and alarm words
    Modules,        // 30101..31700: the module blocks
    Parameters,     // 40001..40099 but the counters and masks
    Records,        // the event-log counters (40xxx) and a record (function 20)
    Masks,          // 40082..40091
    Configuration,  // 51001..51299 but the two options
    Options,        // 51024 baud rate, 51029 protocol
    Texts,          // 53000..53029: company name and model
    ReceiveBuffer,  // 54000..54102
    Identification, // function 43
};
constexpr int ValueBlockCount = static_cast<int>(TValueBlock::Identification) + 1;

// The values themselves, copyable: what a test or a window's own copy holds.
struct TCabinetRecord {
    TUpsData UpsData;                      // the cabinet's own record
    TModuleData ModuleData[ModuleCount + 1]; // by module number 1..32; entry 0 unused
    std::vector<uint16_t> RegMirror = std::vector<uint16_t>(65536); // last value of every register number
    uint8_t CfgRx[CfgSize] = {};                                    // configuration as received
    bool CfgTextsKnown = false; // company name and model came (any of 53000..53029)
    // For CfgRx bytes 35..40 (51201..51204, 51207, 51208): true once the cabinet told each; an
    // editor writes back only what it read.
    bool CfgRegsKnown[CfgRegsCount] = {};
    uint16_t MaskWords[MaskWordCount] = {}; // 40082..40091
    bool MasksKnown = false;                // any of 40082..40091 came
    int32_t OptBaud = -1;                   // 51024; -1 until the cabinet told it
    int32_t OptProtocol = -1;               // 51029; -1 until the cabinet told it
    uint16_t MdRxWords[RxBufWords] = {};    // 54000..54099
    uint8_t MdRxModule = 0;                 // 54101
    uint8_t MdRxLen = 0;                    // 54102
    uint8_t MdRxNew = 0;                    // set by 54102
    TRecInfo RecInfo;                       // the event-log counters and the last record received
};

class TCabinetValues : public QObject, public TCabinetRecord {
    Q_OBJECT
public:
    // address: the Modbus address whose replies land here (0..15; 0 for a stand-alone object).
    explicit TCabinetValues(int address = 0, QObject* parent = nullptr);

    int Address() const { return address_; }

    // Routes one received register value into its place and into the mirror, then changed
    // for its block.
    void StoreRegister(int reg, uint16_t value) { StoreRegisters(reg, &value, 1); }
    // An accepted read reply's count words from first: stored, then changed once per block
    // they filled.
    void StoreRegisters(int first, const uint16_t* words, int count);
    // An identification reply's object (1 type and rating, 2 version): its bytes into CfgRx
    // and the record.
    void StoreIdentification(uint8_t object, const uint8_t* bytes);
    // A record reply (function 20), decoded.
    void StoreRecord(const TRecordData& record);
    // Any accepted reply of this cabinet (a write's echo too): it answers.
    void NoteReply();
    // The identification forgotten (the line now leads elsewhere); CfgRx keeps what it shows.
    void ForgetIdentification();

    // The identification as shown: the version text, the type text and the rating.
    QString VersionText() const;
    QString TypeText() const;
    int Rating() const { return 256 * CfgRx[CfgRatingAt] + CfgRx[CfgRatingAt + 1]; }
    // True when CfgRx holds company name and model as the cabinet answered them.
    bool CfgTextsOf() const { return CfgTextsKnown; }

    // When a reply of this cabinet was last stored; invalid while none has been.
    QDateTime LastReplyAt() const { return lastReplyAt_; }
    bool Heard() const { return lastReplyAt_.isValid(); }
    // True from lost() to back().
    bool IsLost() const { return lost_; }
    // The link's word that the cabinet stopped answering (its silence rule): lost() once.
    void MarkLost();

    // Back to zero, as at start; the address, the lost state and the time stay.
    void Reset() { static_cast<TCabinetRecord&>(*this) = TCabinetRecord(); }

Q_SIGNALS:
    // An accepted reply stored into block; once per reply and block.
    void changed(TValueBlock block);
    // The cabinet stopped answering; back() at its next reply.
    void lost();
    void back();

private:
    int address_ = 0;
    QDateTime lastReplyAt_;
    bool lost_ = false;
    void stored(const bool (&blocks)[ValueBlockCount]);
    // One value into its place and the mirror, telling nobody; the block it landed in.
    TValueBlock storeOne(int reg, uint16_t value);
};
