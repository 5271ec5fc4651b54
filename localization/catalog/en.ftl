# Vesk framework strings: English.
# Every key starts with "vesk_"; applications may override any of them.

## Dialog buttons
vesk_ok = OK
vesk_cancel = Cancel
vesk_yes = Yes
vesk_no = No
vesk_done = Done
vesk_save = Save
vesk_open = Open
vesk_open_folder = Choose Folder
vesk_close = Close
vesk_delete = Delete

## Standard menu commands
vesk_cut = Cut
vesk_copy = Copy
vesk_paste = Paste
vesk_select_all = Select All
vesk_undo = Undo
vesk_redo = Redo
vesk_about = About
vesk_quit = Quit
vesk_preferences = Preferences
vesk_minimize = Minimize
vesk_fullscreen = Enter Full Screen

## Standard menu titles and application-name commands
vesk_edit = Edit
vesk_about_app = About { $app }
vesk_quit_app = Quit { $app }

## Window management
vesk_window = Window
vesk_new_window = New Window
vesk_zoom = Zoom
vesk_bring_all_front = Bring All to Front

## Settings pieces and menu words
vesk_settings_language = Language
vesk_settings_theme = Appearance
vesk_theme_light = Light
vesk_theme_dark = Dark
vesk_theme_system = System
vesk_toggle_sidebar = Toggle Sidebar
vesk_back = Back
vesk_navigation_menu = Navigation menu
vesk_stepper_decrement = Decrease
vesk_stepper_increment = Increase
vesk_file = File
vesk_view = View
vesk_help = Help
vesk_menu = Menu
vesk_services = Services
vesk_hide = Hide
vesk_hide_others = Hide Others
vesk_show_all = Show All

## Colour picker
vesk_color = Colors
vesk_color_hue = Hue
vesk_color_shade = Saturation and brightness
vesk_color_opacity = Opacity

## Settings and About
vesk_settings = Settings
vesk_check_for_updates = Check for Updates…
vesk_settings_general = General
vesk_settings_updates = Updates
vesk_about_version = Version { $version }
vesk_about_build = Build { $build }
vesk_about_website = Website
vesk_about_source = Source Code
vesk_about_privacy = Privacy Policy
vesk_about_licenses = Licenses
vesk_about_acknowledgements = Acknowledgements
vesk_settings_done = Done
