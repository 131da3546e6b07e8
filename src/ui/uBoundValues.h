// The values a view shows: those of the cabinet the main window has selected. Bound to the
// link's object of the selected address, bound again when the selection changes (or when the
// link is made anew), and passes on that object's signals, so a view repaints on changed and
// greys on lost. While no link exists it shows a blank object of its own that nothing fills.
#pragma once

#include "model/uCabinetValues.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class TFrmCom;

class TBoundValues : public QObject {
    Q_OBJECT
public:
    explicit TBoundValues(QObject* parent = nullptr);

    // The object of the selected address, bound first when the selection or the link changed.
    TCabinetValues& Values();
    TCabinetValues& operator()() { return Values(); }
    // The address shown (1 without a link).
    int Address();
    // Binds to the link's selected address now, when it is not bound there already.
    void Bind();

Q_SIGNALS:
    void changed(TValueBlock block);
    void lost();
    void back();
    // Now bound to another address's object (another cabinet selected, a new link).
    void rebound(int address);

private:
    QPointer<TFrmCom> link_;
    QPointer<TCabinetValues> values_;
    TCabinetValues blank_;
    QMetaObject::Connection selection_;
    QMetaObject::Connection forward_[3];
};
