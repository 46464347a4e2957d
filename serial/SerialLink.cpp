/*
 * Passes the loader's calls on to the serial device, spaces the writes by line time and reports
 * the traffic to an optional tap. Both write methods go through PacedWrite, which sleeps until
 * m_lineFreeAt, writes, and then moves that time on; Open and Close wait for the same moment
 * before they touch the device. A failed write does not change the returned length but sets a mark
 * that stays until TakeWriteFailure clears it.
 */
#include "SerialLink.h"

#include "LineTime.h"
#include "LinkTap.h"
#include "PreciseSleep.h"

#include <algorithm>

CSerialLink::~CSerialLink()
{
    // No OnClose here: whoever set the tap may already be gone.
    m_device.Close();
}

bool CSerialLink::Open(int nPort, int nBaudRate)
{
    WaitForLine();
    const bool bOk = m_device.Open(nPort);
    // The first write after an open has no earlier bytes to wait for.
    m_lineFreeAt = std::chrono::steady_clock::now();
    if (bOk)
    {
        // A refused rate leaves the line at the device's 9600; the loader's baud probe copes.
        m_device.ApplyBaudRate(nBaudRate > 0 ? static_cast<std::uint32_t>(nBaudRate) : 0);
    }
    if (m_pTap != nullptr)
    {
        // Told after the rate was applied, so the tap gets the resulting rate; after a failed open
        // the path comes from the error record.
        m_pTap->OnOpen(bOk, nPort, bOk ? m_device.GetOpenPath() : GetOpenError().strDevicePath,
                       GetBaudRate());
    }
    return bOk;
}

void CSerialLink::WaitForLine()
{
    // A close purges the driver's queues: let the last bytes leave first (never longer than a
    // write may take).
    if (m_device.IsOpen())
    {
        SleepPreciselyUntil(std::min(m_lineFreeAt, std::chrono::steady_clock::now() + kWriteBound));
    }
}

bool CSerialLink::Close()
{
    WaitForLine();
    m_device.Close();
    if (m_pTap != nullptr)
    {
        m_pTap->OnClose();
    }
    return true;
}

int CSerialLink::WriteBytes(const unsigned char* pData, int nLength)
{
    const bool bOk = PacedWrite(pData, nLength);
    if (m_pTap != nullptr)
    {
        m_pTap->OnSent(pData, nLength, bOk);
    }
    return nLength;
}

int CSerialLink::WriteLine(const std::string& strText)
{
    // One write per byte: the receiver takes a command a character at a time.
    auto writeByte = [this](unsigned char nByte) {
        // A failed byte does not end the line: the rest are still tried, and the tap gets the
        // result of each.
        const bool bOk = PacedWrite(&nByte, 1);
        if (m_pTap != nullptr)
        {
            m_pTap->OnSent(&nByte, 1, bOk);
        }
    };
    for (char c : strText)
    {
        writeByte(static_cast<unsigned char>(c));
    }
    writeByte('\r');
    writeByte('\n');
    return static_cast<int>(strText.size());
}

int CSerialLink::Read(unsigned char* pBuffer, int nLimit)
{
    const int nRead = m_device.Read(pBuffer, nLimit);
    // Reads that bring nothing are not reported to the tap, so polling adds no entries.
    if (nRead > 0 && m_pTap != nullptr)
    {
        m_pTap->OnReceived(pBuffer, nRead);
    }
    return nRead;
}

int CSerialLink::GetBaudRate() const
{
    return static_cast<int>(m_device.GetBaudRate());
}

int CSerialLink::GetLineRate() const
{
    return static_cast<int>(m_device.GetLineRate());
}

bool CSerialLink::PacedWrite(const unsigned char* pData, int nLength)
{
    if (!m_device.IsOpen())
    {
        m_bWriteFailed = true;
        return false;
    }
    SleepPreciselyUntil(m_lineFreeAt);
    // Taken before the write, so time spent inside it counts as line time: if the bytes need 0.5
    // ms and the write took 0.2 ms, the next one waits only 0.3 ms.
    const auto start = std::chrono::steady_clock::now();
    const bool bOk = m_device.Write(pData, nLength);
    if (bOk && nLength > 0)
    {
        m_lineFreeAt = start + LineTime(static_cast<std::size_t>(nLength), m_device.GetLineRate());
    }
    // A later success must not wipe out an earlier failure that nobody has asked about yet.
    m_bWriteFailed = m_bWriteFailed || !bOk;
    return bOk;
}

bool CSerialLink::TakeWriteFailure()
{
    const bool bFailed = m_bWriteFailed;
    m_bWriteFailed = false;
    return bFailed;
}

bool CSerialLink::IsOpen() const
{
    return m_device.IsOpen();
}

bool CSerialLink::IsLost() const
{
    return m_device.IsLost();
}

std::uint64_t CSerialLink::GetReceivedTotal() const
{
    return m_device.GetReceivedTotal();
}

const SOpenError& CSerialLink::GetOpenError() const
{
    return m_device.GetOpenError();
}

void CSerialLink::SetDevicePath(const std::string& strPath)
{
    m_device.SetDevicePath(strPath);
}
