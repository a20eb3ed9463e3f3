// An isql script made of the texts a run runs on the target, in their order.
//
// Every text becomes one statement followed by a COMMIT, as the engine
// commits after every text. A text that holds a semicolon before its end
// (procedure and trigger bodies, EXECUTE BLOCK) is written inside a SET TERM
// block whose terminator the text does not contain; a semicolon that ends a
// text is dropped, isql's terminator takes its place. Line breaks are
// written as LF (isql reads a CR LF as a line end), so the objects isql
// creates carry the run's source texts with LF line ends.
#pragma once

#include <string>
#include <string_view>

namespace orvik {

class TIsqlScript {
public:
    // A comment of its own line(s). "*/" inside the text is broken up so
    // that it cannot end the comment.
    void Comment(std::string_view AText);
    // An empty line.
    void Blank();
    // One text the engine would execute; an empty text (blanks only) is
    // skipped, as the engine skips it.
    void Statement(std::string_view AText);

    // The script so far, every open SET TERM block closed; the script's own
    // lines end with LF.
    std::string Text() const;
    int Statements() const { return FStatements; }

    // The text without blanks and semicolons at its end.
    static std::string_view WithoutTerminator(std::string_view AText);
    // The terminator a SET TERM block needs for AText ("^" when the text
    // holds none); empty when the text needs no block.
    static std::string TerminatorFor(std::string_view AText);

private:
    void Line(std::string_view AText);
    void CloseBlock();

    std::string FText;
    std::string FTerminator;  // of the open SET TERM block; empty: none open
    int FStatements = 0;
};

}  // namespace orvik
