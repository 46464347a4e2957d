#pragma once

#include "CliPlatform.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A block of lines redrawn in place on a terminal: the single load's status block and the
// station's rows. Before every drawing the terminal's size is read again, and each line is cut
// to the width (short of the last column, where terminals wrap), so a line never takes a second
// row, the redraw always goes back to the block's first line, and the block never creeps down the
// screen, also when the window is made narrower. A block taller than the window keeps its first
// lines and its last one, with a line that says how many were left out.
//
// A resized window: many terminals (most emulators, tmux) rewrap what is on the screen to the new
// width, so that a row of the block drawn at 80 columns takes two rows at 40. After a resize the
// block therefore goes back over as many rows as it may take now, clears them and everything
// below, and is drawn afresh; on a terminal that cuts rows instead, this clears a few rows above
// the block as well, which leaves no stale copy either.
//
// Threading: one thread (the drawing one).
class CTerminalBlock
{
public:
    using SizeFn = std::function<STerminalSize()>;
    // Used when the terminal does not give its width.
    static constexpr int kDefaultColumns = 80;

    CTerminalBlock(std::FILE* pOut, SizeFn fnSize);

    // Draws the lines over the block drawn last; the cursor stays at the end of the last line.
    void Draw(const std::vector<std::string>& lines);
    // Ends the block with a line end: what is written next goes below it.
    void End();
    // Takes the block off the screen; the cursor stays where its first line began. A line written
    // there stays above the block when it is drawn again, so a run that says many things never
    // leaves stale copies of the block behind.
    void Clear();
    bool IsShown() const { return m_bShown; }
    // The width a line may take now (the columns short of the last one).
    std::size_t Width() const;

private:
    // Back to where the block's first row begins, at the columns the window has now; with a
    // clearing of that row and all below it when the window's width changed since the drawing.
    std::string BackToFirstLine(int nColumns) const;

    std::FILE* m_pOut;
    SizeFn m_fnSize;
    bool m_bShown = false;
    std::size_t m_nRows = 0;                 // rows the block took when it was drawn last
    int m_nColumns = 0;                      // the window's width then
    std::vector<std::size_t> m_drawnLengths; // the length of each row drawn then
};

// The text cut to at most nWidth bytes (the lines of a view are single-byte text).
std::string FitToWidth(std::string_view text, std::size_t nWidth);
// The text broken into lines of at most nWidth bytes, at blanks where it can be (a word longer
// than the width is broken inside), so that a terminal never wraps it in the middle of a word.
std::vector<std::string> WrapToWidth(std::string_view text, std::size_t nWidth);
// Writes the text and a line end; on a terminal (nWidth > 0) in lines that fit its width.
void WriteLine(std::FILE* pTo, std::string_view text, std::size_t nWidth);
