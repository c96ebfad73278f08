// SPDX-License-Identifier: MIT
#include "forwarding/onetimebody.h"

// A device open from construction that ends at the first read: -1, since 0 from a sequential
// device means more may come.
OneTimeBody::OneTimeBody(QObject* parent) : QIODevice(parent)
{
    open(QIODevice::ReadOnly);
}

qint64 OneTimeBody::readData(char* data, qint64 maxSize)
{
    Q_UNUSED(data);
    Q_UNUSED(maxSize);
    return -1; // the end, at once
}

qint64 OneTimeBody::writeData(const char* data, qint64 maxSize)
{
    Q_UNUSED(data);
    Q_UNUSED(maxSize);
    return -1;
}
