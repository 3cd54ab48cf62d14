/* The error dialog of ZTCINT, in the plug-in libZTCINTUI.so (loaded at the first error, so
 * a run without errors loads no toolkit). */
#ifndef CINT_ERRORDIALOG_H
#define CINT_ERRORDIALOG_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CintErrorDialogArgs {
  const char* message;     /* the whole error text, heading included */
  const char* scriptPath;  /* the script, shown on the "File : " line */
  const char* sourcePath;  /* the source the error is in (the script or an include) */
  /* Opens a source in the text editor (the Edit button); non-zero when it started. */
  int (*edit)(const char* path, void* context);
  void* context;
} CintErrorDialogArgs;

/* Shows the dialog modally: 1 for Continue, 0 for Cancel or Edit (after the editor was
 * started), -1 when no dialog can be shown. */
int ErrorDialog(const CintErrorDialogArgs* args);
typedef int (*CintErrorDialogProc)(const CintErrorDialogArgs* args);

#ifdef __cplusplus
}
#endif

#endif
