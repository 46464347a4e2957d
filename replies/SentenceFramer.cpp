#include "SentenceFramer.h"

#include "Callback.h"

#include <algorithm>
#include <string>

CSentenceFramer::CSentenceFramer(cCallback* pCallback)
    : m_pCallback(pCallback)
{
}

void CSentenceFramer::Feed(const unsigned char* pData, int nLength)
{
    if (m_pCallback == nullptr)
    {
        return;
    }
    std::string strText;
    // A negative count or a missing buffer carries no bytes; the callback still hears of the read.
    if (pData != nullptr && nLength > 0)
    {
        const unsigned char* pEnd = std::find(pData, pData + nLength, '\0');
        strText.assign(pData, pEnd);
    }
    m_pCallback->Invoke(std::move(strText));
}
