// The setup program's two jobs: the install from a bundle, started by the
// launcher with the bundle's desktop entry, and the removal, started from
// the installed menu entry's action. Each returns the exit status.
#pragma once

namespace setup {

// 0 installed or removed, 3 declined, 4 failed with nothing changed, 5
// nobody could be asked; never 1, which is the launcher's.
constexpr int status_done = 0;
constexpr int status_declined = 3;
constexpr int status_failed = 4;
constexpr int status_nobody_asked = 5;

int install(const char *program_path, const char *entry_path);
int remove_installed();

// The helper's jobs, run as root by pkexec for the person's process, to
// which they report on standard output; each takes its work from its
// arguments and its own file alone, nothing from the environment.
int helper_install(const char *program_path, const char *entry_path);
// remove_made: the files the product made go too, as the person answered.
int helper_remove(bool remove_made);

// Whether a signal asked the program to end: SIGINT, SIGTERM and SIGHUP
// are held blocked, and answered between the pieces of the work.
bool stop_requested();

} // namespace setup
