/* Resource ids of the language modules KTRVSLOC.DLL (texts) and KTRVRLOC.DLL
   (dialog templates). Plain #defines: the resource scripts include this
   file too. The string ids are fixed by the interface DLL's tables; the
   dialog ids are this package's own. */
#ifndef KTRV_LANGUAGE_IDS_H
#define KTRV_LANGUAGE_IDS_H

/* Marker resource (RCDATA) of the text module; see README.md. */
#define IDR_LANGUAGE_MARK 1

/* Paper sources, by source id: 1 -> 200, 259 -> 201, 258 -> 202, 4 -> 203,
   260 -> 204, 261 -> 209, 262 -> 210, 7 -> 211. */
#define IDS_SOURCE_FIRST 200
#define IDS_SOURCE_LAST 211

/* Paper names (first name ids 300.., second name ids 9000..). */
#define IDS_PAPER_FIRST 300
#define IDS_PAPER_LAST 359
#define IDS_PAPER_SECOND_FIRST 9000
#define IDS_PAPER_SECOND_LAST 9054
/* Names of the custom-size rows are formats with two "%s" fields (width and
   length); the unit text follows them. */
#define IDS_PAPER_CUSTOM_263 304
#define IDS_PAPER_CUSTOM_264 314
#define IDS_PAPER_CUSTOM_256 320

/* The millimetre unit text. */
#define IDS_UNIT_MM 700

/* Media types (name string ids of the media table). */
#define IDS_MEDIA_FIRST 1301
#define IDS_MEDIA_LAST 1324

/* Paper types 512..520. */
#define IDS_PAPER_TYPE_FIRST 9800
#define IDS_PAPER_TYPE_LAST 9808

/* Pages of the document sheet (the interface DLL's template ids). */
#define IDD_SETUP_PAGE 100
#define IDD_JOB_OPTIONS_PAGE 200
#define IDD_COLOUR_PAGE 301

/* Dialog templates. */
#define IDD_WATERMARK_EDIT 1000
#define IDD_FONT_SUBSTITUTION 1600
#define IDD_SECURE_PRINT 1100
#define IDD_SECURE_PROMPT 1101
#define IDD_ABOUT 10
#define IDD_CONFIRM 11
#define IDC_ABOUT_PRODUCT 1001
#define IDC_ABOUT_VERSION 1002
#define IDC_CONFIRM_MESSAGE 1003

/* The overlay dialogs. */
#define IDD_OVERLAYS 1300
#define IDD_OVERLAY_DEFINITIONS 1400

/* The permanent overlay: its bitmap in the dialog module, its position and
   key-command switch in the text module. */
#define IDB_PERMANENT_OVERLAY 420
#define IDS_OVERLAY_X 11500
#define IDS_OVERLAY_Y 11501
#define IDS_KEY_COMMAND 11502

#endif
