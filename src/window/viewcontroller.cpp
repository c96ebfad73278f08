#include "window/viewcontroller.h"

ViewController::ViewController(Toolkit& toolkit, QObject* parent)
    : QObject(parent), m_toolkit(toolkit)
{
}

ViewController::~ViewController() = default;
