/*
 * Keeps one TCabinetValues bound to the link's selected address and relays its changed, lost and
 * back signals. Bind rewires only when FrmCom or its selected object differs from the stored
 * pointers. Values and Address call Bind first, so a replaced link is noticed on the next access.
 * A selection change is caught at once through DevAddrChanged.
 */
#include "ui/uBoundValues.h"

#include "comm/uFrmCom.h"

TBoundValues::TBoundValues(QObject* parent) : QObject(parent) { Bind(); }

void TBoundValues::Bind()
{
    TFrmCom* link = FrmCom;
    TCabinetValues* now = link ? &link->Values(link->DevAddr()) : &blank_;
    // Nothing changed: returning here keeps repeated Values and Address calls from re-emitting
    // rebound.
    if (link == link_.data() && now == values_.data()) return;
    if (link != link_.data()) {
        disconnect(selection_);
        link_ = link;
        if (link) selection_ = connect(link, &TFrmCom::DevAddrChanged, this, [this] { Bind(); });
    }
    for (QMetaObject::Connection& c : forward_) disconnect(c);
    values_ = now;
    forward_[0] = connect(now, &TCabinetValues::changed, this, &TBoundValues::changed);
    forward_[1] = connect(now, &TCabinetValues::lost, this, &TBoundValues::lost);
    forward_[2] = connect(now, &TCabinetValues::back, this, &TBoundValues::back);
    Q_EMIT rebound(now->Address());
}

TCabinetValues& TBoundValues::Values()
{
    Bind();
    return *values_;
}

int TBoundValues::Address()
{
    Bind();
    return link_ ? link_->DevAddr() : 1;
}
