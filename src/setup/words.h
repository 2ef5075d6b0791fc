// The words a person reads, in one place: what the setup program asks,
// what it tells while it works, and what it says when something stops it,
// first in plain words, then, set apart, what the disc's maker needs.
#pragma once

namespace setup {
namespace words {

constexpr const char *setup_title = "Setup";
constexpr const char *install_label = "Install";
constexpr const char *repair_label = "Repair";
constexpr const char *replace_label = "Replace";
constexpr const char *remove_label = "Remove";
constexpr const char *cancel_label = "Cancel";
constexpr const char *keep_label = "Keep them";

constexpr const char *licence_accept = "I accept the licence";
constexpr const char *licence_question = "Do you accept the licence of ";

constexpr const char *install_question = "Install ";
constexpr const char *repair_question = " is installed already. Install it "
                                        "again, to repair it?";
constexpr const char *replace_question = " is installed. Replace it with "
                                         "version ";
constexpr const char *goes_into = "It goes into ";
constexpr const char *and_needs = " and needs ";
constexpr const char *free_there = " free there.";

constexpr const char *copying = "Copying the files of ";
constexpr const char *installed = " is installed. Start it from the menu of "
                                  "programs.";

constexpr const char *not_made_right =
    "This disc was not made right, so nothing can be installed from it. Tell "
    "whoever made it.";
constexpr const char *damaged =
    "The disc is damaged or dirty: clean it or get a new one, then start the "
    "installer again. Nothing was changed.";
constexpr const char *medium_gone =
    "The disc was taken out before the installation was complete. Put it "
    "back and start the installer again. Nothing was changed.";
constexpr const char *disk_full =
    "The disk became full. Free some space and start the installer again. "
    "Nothing was changed.";
constexpr const char *cannot_write =
    "The files could not be written. Nothing was changed.";
constexpr const char *stopped =
    "The installation was stopped. Nothing was changed.";
constexpr const char *needs = " needs ";
constexpr const char *free_in_home = " free in your home folder.";
constexpr const char *free_in = " free in ";
constexpr const char *free_some = " Free some space and start the installer "
                                  "again.";
constexpr const char *no_home =
    "Your home folder is not known, so there is nowhere to install to.";
constexpr const char *nobody_asked =
    "There was no window or terminal to ask in. Start the installer from a "
    "terminal, or set QL_SETUP_ANSWER=yes.";

constexpr const char *everyone_question =
    "Install for everyone on this computer?";
constexpr const char *needs_password = " (needs an administrator's password)";
constexpr const char *everyone_goes_into = "For everyone it goes into ";
constexpr const char *everyone_label = "For everyone";
constexpr const char *just_me_label = "Just for me";
constexpr const char *not_authorised =
    "The administrator's password was not given, so nothing was installed "
    "for everyone.";
constexpr const char *just_for_you = " Install just for you?";
constexpr const char *no_administrator =
    "No administrator's password can be asked for here, so nothing was "
    "installed for everyone.";
constexpr const char *not_authorised_removal =
    "The administrator's password was not given, so nothing was removed.";
constexpr const char *no_administrator_removal =
    "No administrator's password can be asked for here, so nothing was "
    "removed.";

constexpr const char *remove_question = "Remove ";
constexpr const char *from_computer = " from this computer?";
constexpr const char *leftovers = " left files of its own in ";
constexpr const char *remove_them = ". Remove them too?";
constexpr const char *removed = " was removed.";
constexpr const char *not_removed =
    " could not be removed completely. What is left is in ";
constexpr const char *no_record =
    "This copy of the setup program finds no installation to remove.";

} // namespace words
} // namespace setup
