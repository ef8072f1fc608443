// The page's one record of state, the names of its fixed files and options,
// and the short way to an element by its id.
export const $ = (id) => document.getElementById(id);

export const SHIPPED_TABLE = 'TASM80.TAB';
export const SHIPPED_HEADER = 'USGARD.H';   // the default header, as on the command line
export const ZSHELL_HEADER = 'ZSHELL.H';    // the shipped header of ZShell's ROM calls and RAM
export const WORK = '/run';  // working directory of every run in the in-memory file system
export const FLAGS = ['n', 'f', 'l', 'a', 'j'];
export const LISTS = ['o', 'c', 'd'];
// The shells' marker bytes, the second byte of the program string.
export const MARKER_ZSHELL = 0xfd;
export const MARKER_USGARD = 0xf8;

export const state = {
  module: null,       // the WebAssembly instance
  image: null,        // {name, bytes} of the program file
  table: null,        // {name, bytes} of an uploaded table, or null for the shipped one
  header: null,       // the same for the header
  shippedHeader: SHIPPED_HEADER,  // the shipped header in use when none is uploaded
  zshell: false,      // the image's marker byte says ZShell
  ctl: null,          // the page's control file: {name, bytes, bytewise, edited}, loaded or made by edits, or null
  undo: [],           // the control files before each edit, for Undo
  detached: null,     // {ctl, undo, from}: the control file that the choice of another image detached
  result: null,       // {status, out, err} of the last run
  written: null,      // the control file that the last run wrote (--write-ctl), as bytes
  runs: 0,
  fresh: false,       // a program was chosen and its listing is not shown yet
  timer: 0,
  wanted: false,      // a run was asked for while the module was loading
  history: [],        // listing scroll positions to go back to after a link
  pickedAt: 0,        // when the program file was chosen
  readAt: 0,          // when its bytes were read
  runTrace: null,     // {image, name, bytes}: the trace of a run on the page that the listing uses
  timings: null,      // of the last run, in ms: reading the file, the run, building the view, painting
};
