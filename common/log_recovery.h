// Completing the writes that a crash of the seat server interrupted.
//
// An entry inserted into the middle of a day's file is protected by a journal
// beside the file (insert_journal.h). The file a crash hit is put right when
// the server next writes it; a crash just before midnight, though, hits a
// file that the server will never write again. RecoverInterruptedLogWrites
// therefore completes or drops every journal in the log folder. The logging
// functions call it before their first write to a log folder; calling it as
// soon as the server starts spares the console the damaged file until then.
#pragma once

void RecoverInterruptedLogWrites();
