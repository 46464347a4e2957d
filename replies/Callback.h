#pragma once

#include <cstdio>
#include <string>
#include <utility>

// What an unbound callback writes to standard output (no line end) in place of a call.
inline constexpr char kCallbackUnboundMessage[] =
    "ERROR : the callback function has not been defined !!!!";

// A text sink: the receive chain hands every received chunk to one of these.
//
// Threading: called only by the thread that runs the receive chain (a load's worker thread).
class cCallback
{
public:
    virtual void Invoke(std::string strText) = 0;
    virtual ~cCallback() = default;

protected:
    cCallback() = default;
    cCallback(const cCallback&) = default;
    cCallback& operator=(const cCallback&) = default;
};

// Calls a member function of a bound object with the text. The owner builds it unbound and binds
// m_pObject and m_pfnMember afterwards, once the object it calls exists.
//
// Threading: bind before the receive chain starts; Invoke then runs on that chain's thread only.
template <class T>
class TCallback : public cCallback
{
public:
    using MemberFunction = void (T::*)(std::string);

    void Invoke(std::string strText) override
    {
        if (m_pfnMember != nullptr && m_pObject != nullptr)
        {
            (m_pObject->*m_pfnMember)(std::move(strText));
            return;
        }
        // The text is dropped. A function bound without its object is treated as unbound: calling
        // it would go through a null object.
        std::fputs(kCallbackUnboundMessage, stdout);
        std::fflush(stdout);
    }

    T* m_pObject = nullptr;
    MemberFunction m_pfnMember = nullptr;
};
