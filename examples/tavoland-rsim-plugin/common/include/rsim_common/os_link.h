/* The contract between the plug-ins' OS layer and a stand-in environment
 * such as the stand-in road-simulator host. A plug-in exports
 *     void TavoRshLinkOs(const TavoOsLink *link);
 * the environment calls it once, before any other export, and keeps the
 * record alive until the library is unloaded. Every member may be null. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t (*TavoWindowProc)(void *window, uint32_t message, uintptr_t wparam,
                                   intptr_t lparam);

typedef struct TavoOsMessage {
    void *window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
} TavoOsMessage;

/* A window system of Win32's shape for systems that have none. Windows belong
 * to the thread that created them; each thread has its own message queue. */
typedef struct TavoDesktop {
    void *ctx;
    int (*class_registered)(void *ctx, const wchar_t *name, const void *instance);
    int (*register_class)(void *ctx, const wchar_t *name, const void *instance,
                          TavoWindowProc proc);
    int (*unregister_class)(void *ctx, const wchar_t *name, const void *instance);
    /* Sends the create message before returning; null on failure. */
    void *(*create_window)(void *ctx, const wchar_t *class_name, const wchar_t *title,
                           int32_t width, int32_t height, const void *instance);
    int (*is_window)(void *ctx, void *window);
    int (*is_visible)(void *ctx, void *window);
    void (*show)(void *ctx, void *window);
    void (*update)(void *ctx, void *window);
    int (*destroy_window)(void *ctx, void *window);
    int (*set_timer)(void *ctx, void *window, uintptr_t id, uint32_t period_ms);
    int (*kill_timer)(void *ctx, void *window, uintptr_t id);
    int (*invalidate)(void *ctx, void *window, int erase);
    void *(*begin_paint)(void *ctx, void *window);
    void (*text_out)(void *ctx, void *dc, int32_t x, int32_t y, const wchar_t *text,
                     int32_t length);
    void (*end_paint)(void *ctx, void *window, void *dc);
    int (*post_message)(void *ctx, void *window, uint32_t message, uintptr_t wparam,
                        intptr_t lparam);
    void (*post_quit)(void *ctx, int32_t exit_code);
    int32_t (*get_message)(void *ctx, TavoOsMessage *out);
    intptr_t (*dispatch)(void *ctx, const TavoOsMessage *message);
    intptr_t (*default_proc)(void *ctx, void *window, uint32_t message, uintptr_t wparam,
                             intptr_t lparam);
} TavoDesktop;

typedef struct TavoOsLink {
    void *ctx;
    /* Sees every message box; a non-zero result means the environment has
     * shown it and the system's box is skipped. caption may be null. */
    int (*message_box)(void *ctx, const wchar_t *caption, const wchar_t *text);
    /* Replaces the system's sleep. */
    void (*sleep_ms)(void *ctx, uint32_t milliseconds);
    /* The period to give the system for a timer asked for with period_ms. */
    uint32_t (*timer_period_ms)(void *ctx, uint32_t period_ms);
    /* What the windows of the plug-in do. */
    void (*window_created)(void *ctx, void *window, const wchar_t *title, int32_t width,
                           int32_t height);
    void (*window_destroyed)(void *ctx, void *window);
    void (*text_drawn)(void *ctx, void *window, int32_t x, int32_t y, const wchar_t *text,
                       int32_t length);
    /* The window system on systems without one of their own; ignored on
     * Windows. */
    const TavoDesktop *desktop;
    /* Sees every outside process before it is created; a non-zero result
     * makes the creation fail as the system's would. */
    int (*refuse_process)(void *ctx, const wchar_t *command_line);
    /* Sees every outside process created: the command line as the plug-in
     * gave it; the program the system started (null: the one the command
     * line names) and the command line it was given; the environment block
     * the process got (null: the plug-in's own environment); the process
     * id. */
    void (*process_created)(void *ctx, const wchar_t *command_line, const wchar_t *program,
                            const wchar_t *started_command_line, const char *environment,
                            size_t environment_size, uint32_t process_id);
    /* The plug-in ended a process with everything it started. */
    void (*process_terminated)(void *ctx, uint32_t process_id);
    /* The plug-in gave a process's handles back. */
    void (*process_closed)(void *ctx, uint32_t process_id);
    /* A thread of the plug-in that outlives the call that started it begins
     * and ends. */
    void (*thread_started)(void *ctx);
    void (*thread_ended)(void *ctx);
} TavoOsLink;

typedef void (*TavoRshLinkOsFn)(const TavoOsLink *link);

#ifdef __cplusplus
}
#endif
