// Filling a request slot from a window: only while the slot is free, always for the cabinet
// the main window has selected. The link takes the slot on one of its next idle ticks.
#pragma once

#include "comm/uLinkReply.h"

#include <QString>

#include <cstdint>
#include <vector>

class QWidget;
class TWindowContext;

// True when the link's serial port is open.
bool LinkPortOpen();

// True when slot (1 to 10) of the link is free to be filled.
bool ReqSlotFree(int slot);

// The cabinet the main window has selected, as the link knows it (1 without a link).
int SelectedDevAddr();

// Asks the link for a request of the selected cabinet in slot, when it is free. True when it was
// asked; a busy slot is left as it is. Nobody waits for its reply. A function-16 request
// carries words, one per register, taken from the editor's copy when the operator confirmed;
// without them it is not asked.
bool QueueRequest(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value = 0,
                  const std::vector<uint16_t>& words = {});
// The same, with the reply to wait on (the caller deletes it after finished); nullptr when the
// slot was busy or there is no link.
TLinkReply* AskRead(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value = 0);
// A refused reply's message shown to the operator; true when it was one.
bool RefusedWithMessage(const TWindowContext& context, QWidget* parent, const TLinkReply* reply);

// The name a slot filled for widget carries: the object name of its window ("FrmDataSet").
QString SlotSourceOf(const QWidget* widget);

// One request of a write: the slot it goes in and what the link is to send from it.
struct TSlotRequest {
    int slot = 0;
    uint8_t func = 0;
    int32_t startReg = 0;
    int32_t count = 0;
    uint16_t value = 0;
    std::vector<uint16_t> words; // function 16: one word per register, from the editor's copy
};

enum class TWriteOutcome { Queued, PortClosed, LinkPaused, LinkBusy, Incomplete };

// The one way an editor queues a write the operator confirmed, for the selected cabinet: every
// request or none, as one group that the link drops whole (see TFrmCom::AskGroup). A
// function-16 request carries the words of its registers the editor handed over. With the port
// closed it queues nothing and shows "COM Port is off !"; with the link paused in the trace window it queues nothing and says so; with a
// slot it needs holding another write, or a request that cannot wait, it queues nothing and
// shows "Link busy, please try again". A window's own read waiting in such a slot does not
// turn the write away: it moves to a free slot after the write's and is served after it. A
// refused write leaves the editor as it was, so pressing again works once the link is free.
// A function-16 request without a word for each of its registers queues nothing and says so.
TWriteOutcome QueueWrite(const TWindowContext& context, QWidget* parent, const std::vector<TSlotRequest>& requests);

// An editor's guarded write (write-enable, write, read-back, comparison) for the selected
// cabinet, named after parent's window, refused as QueueWrite refuses. With replyOut, a queued
// write's reply is handed to the caller, who deletes it after finished; without, nobody waits.
TWriteOutcome QueueGuardedWrite(const TWindowContext& context, QWidget* parent, TGuardedWriteAsk write,
                                TLinkReply** replyOut = nullptr);

// The message of a write whose words are missing, in the language of the moment.
QString WriteIncompleteText();

// Reads text as a whole decimal number made of the ASCII digits 0 to 9 only (no sign, no
// blank, no full-width digit). False for anything else, an empty text included, and for a
// number above max.
bool ParseAsciiNumber(const QString& text, long max, long* value);

// The refusal of an entry nobody chose or typed as a number: the row's message, in English
// or, with the Chinese flag, "[row name] 数值无效".
QString RowRefusalText(const QString& english, const QString& chineseRowName);
