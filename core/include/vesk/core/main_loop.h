#pragma once
// The user-interface thread's hooks over GLib's default main context: the
// process-wide posters and the reactive runtime's turn scheduler and task
// spawner. `run` installs them at launch.
//
// Every job these hooks run reaches the user-interface thread as a GLib
// source of the default priority that runs once; its callback hands the job
// to run_or_post_callback, so a job that arrives while the element tree is
// taken waits for the next drain, and run_posted_task contains a failure.

namespace vesk_core {

// Stores the main poster (an idle source per job) in the process-wide slot
// unless one is stored already. Posting is safe from any thread.
void install_main_poster();
// The same for the delayed poster (a timeout source of the delay).
void install_delayed_poster();
// The thread's turn scheduler: one idle source per request, running a
// reactive turn. Replaces the previous scheduler; fatal with the runtime's
// "already borrowed" message while the runtime is held.
void install_turn_scheduler();
// The thread's task spawner: spawn_ui_task, with forget_presentation of the
// task's id as the cancel handle. Replaces the previous spawner, as above.
void install_task_spawner();

}  // namespace vesk_core
