/*
 * Passes calls to the window's thread and turns exceptions from them into stored text, which
 * TakeFailures later hands over.
 */
#include "WindowHandOff.h"

#include "DialogWindow.h"

#include <exception>

bool CWindowHandOff::Run(const std::function<void()>& fn)
{
    try
    {
        m_pWindow->RunOnWindowThread(fn);
        return true;
    }
    catch (const std::exception& error)
    {
        Keep(error.what());
    }
    catch (...)
    {
        Keep("an error of unknown kind");
    }
    return false;
}

std::string CWindowHandOff::TakeFailures()
{
    std::lock_guard guard(m_lock);
    std::string strFailures;
    // Reading and emptying happen under one lock, so a failure kept meanwhile is neither lost nor
    // returned twice.
    strFailures.swap(m_strFailures);
    return strFailures;
}

void CWindowHandOff::Keep(const std::string& strWhat)
{
    std::lock_guard guard(m_lock);
    if (!m_strFailures.empty())
    {
        m_strFailures += '\n';
    }
    m_strFailures += strWhat;
}
