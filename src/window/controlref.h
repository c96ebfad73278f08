// SPDX-License-Identifier: MIT
#pragma once

#include "window/toolkit.h"

// One control of the window as the controller sees it: a name bound to the toolkit.
class ControlRef
{
public:
    ControlRef(Toolkit& toolkit, Control id) : m_toolkit(&toolkit), m_id(id) {}

    Control id() const { return m_id; }

    QString text() const { return m_toolkit->text(m_id); }
    void setText(const QString& text) { m_toolkit->setText(m_id, text); }
    bool isOn() const { return m_toolkit->isOn(m_id); }
    void setOn(bool on) { m_toolkit->setOn(m_id, on); }
    void setEnabled(bool enabled) { m_toolkit->setEnabled(m_id, enabled); }
    void setHidden(bool hidden) { m_toolkit->setHidden(m_id, hidden); }
    void setTextColor(TextColor color) { m_toolkit->setTextColor(m_id, color); }

    friend bool operator==(const ControlRef& ref, Control id) { return ref.m_id == id; }

private:
    Toolkit* m_toolkit;
    Control m_id;
};
