#include "TerminalBlock.h"

#include <algorithm>

CTerminalBlock::CTerminalBlock(std::FILE* pOut, SizeFn fnSize)
    : m_pOut(pOut)
    , m_fnSize(std::move(fnSize))
{
}

namespace
{
int ColumnsOf(const STerminalSize& size)
{
    return size.nColumns > 0 ? size.nColumns : CTerminalBlock::kDefaultColumns;
}
} // namespace

std::size_t CTerminalBlock::Width() const
{
    const int nColumns = ColumnsOf(m_fnSize ? m_fnSize() : STerminalSize{});
    return static_cast<std::size_t>(std::max(nColumns - 1, 1));
}

std::string CTerminalBlock::BackToFirstLine(int nColumns) const
{
    std::size_t nRows = m_nRows;
    const bool bResized = nColumns != m_nColumns;
    if (bResized)
    {
        // What the rows take once a terminal has rewrapped them to the new width.
        const std::size_t nNow = static_cast<std::size_t>(std::max(nColumns, 1));
        nRows = 0;
        for (const std::size_t nLength : m_drawnLengths)
        {
            nRows += std::max<std::size_t>((nLength + nNow - 1) / nNow, 1);
        }
    }
    std::string out = "\r";
    if (nRows > 1)
    {
        out += "\x1b[" + std::to_string(nRows - 1) + "A";
    }
    if (bResized)
    {
        out += "\x1b[J";
    }
    return out;
}

void CTerminalBlock::Draw(const std::vector<std::string>& lines)
{
    const STerminalSize size = m_fnSize ? m_fnSize() : STerminalSize{};
    const int nColumns = ColumnsOf(size);
    const std::size_t nWidth = static_cast<std::size_t>(std::max(nColumns - 1, 1));
    std::vector<std::string> shown = lines;
    // Rows short of the window's last one, so that the way back up stays on the screen.
    if (size.nRows > 2 && shown.size() > static_cast<std::size_t>(size.nRows - 1) &&
        shown.size() > 2)
    {
        const std::size_t nKeep = static_cast<std::size_t>(size.nRows - 3);
        const std::size_t nLeft = shown.size() - 1 - nKeep;
        std::vector<std::string> cut(shown.begin(),
                                     shown.begin() + static_cast<std::ptrdiff_t>(nKeep));
        cut.push_back("(" + std::to_string(nLeft) + " more not shown: a taller window shows them)");
        cut.push_back(shown.back());
        shown = std::move(cut);
    }
    std::string out = m_bShown ? BackToFirstLine(nColumns) : std::string();
    m_drawnLengths.clear();
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        if (i > 0)
        {
            out += '\n';
        }
        out += "\x1b[2K";
        const std::string strRow = FitToWidth(shown[i], nWidth);
        out += strRow;
        m_drawnLengths.push_back(strRow.size());
    }
    if (m_bShown && shown.size() < m_nRows)
    {
        out += "\x1b[J"; // the rows the block no longer takes
    }
    std::fputs(out.c_str(), m_pOut);
    std::fflush(m_pOut);
    m_nRows = shown.size();
    m_nColumns = nColumns;
    m_bShown = !shown.empty();
}

void CTerminalBlock::End()
{
    if (m_bShown)
    {
        std::fputc('\n', m_pOut);
        m_bShown = false;
        m_nRows = 0;
    }
}

void CTerminalBlock::Clear()
{
    if (!m_bShown)
    {
        return;
    }
    const std::string out =
        BackToFirstLine(ColumnsOf(m_fnSize ? m_fnSize() : STerminalSize{})) + "\x1b[J";
    std::fputs(out.c_str(), m_pOut);
    std::fflush(m_pOut);
    m_bShown = false;
    m_nRows = 0;
}

std::string FitToWidth(std::string_view text, std::size_t nWidth)
{
    return std::string(text.substr(0, nWidth));
}

std::vector<std::string> WrapToWidth(std::string_view text, std::size_t nWidth)
{
    std::vector<std::string> lines;
    // A width of 0 would take nothing off the line, and the inner loop would never end.
    nWidth = std::max<std::size_t>(nWidth, 1);
    for (;;)
    {
        const std::size_t nEnd = text.find('\n');
        std::string_view line = text.substr(0, nEnd);
        while (line.size() > nWidth)
        {
            // The last blank that leaves the line within the width, past its indentation.
            const std::size_t nIndent = std::min(line.find_first_not_of(' '), line.size());
            // The search includes index nWidth, because a blank there is dropped and the text
            // before it just fits: "hello world" at width 5 gives "hello" and "world".
            const std::size_t nBlank = line.rfind(' ', nWidth);
            const bool bAtBlank = nBlank != std::string_view::npos && nBlank > nIndent;
            const std::size_t nCut = bAtBlank ? nBlank : nWidth;
            lines.emplace_back(line.substr(0, nCut));
            line.remove_prefix(bAtBlank ? nCut + 1 : nCut);
        }
        // An empty rest is added too, so empty text gives one empty line.
        lines.emplace_back(line);
        if (nEnd == std::string_view::npos)
        {
            return lines;
        }
        text.remove_prefix(nEnd + 1);
    }
}

void WriteLine(std::FILE* pTo, std::string_view text, std::size_t nWidth)
{
    if (nWidth == 0)
    {
        std::fprintf(pTo, "%.*s\n", static_cast<int>(text.size()), text.data());
        return;
    }
    for (const std::string& line : WrapToWidth(text, nWidth))
    {
        std::fprintf(pTo, "%s\n", line.c_str());
    }
}
