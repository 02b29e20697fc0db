#pragma once
// The start of every separator line of a mailbox file (case-sensitive): the
// mailbox format's own word, not a text of the program.
inline constexpr char kSeparatorStart[] = "From ";
inline constexpr int kSeparatorStartLength = 5;
