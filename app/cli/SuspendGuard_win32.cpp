// A Windows console has no suspend of a program from its keyboard: nothing to guard.
#include "SuspendGuard.h"

struct CSuspendGuard::SImpl
{
};

CSuspendGuard::CSuspendGuard(std::function<bool()>)
    : m_pImpl(std::make_unique<SImpl>())
{
}

CSuspendGuard::~CSuspendGuard() = default;
