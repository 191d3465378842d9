## doc (name)
## Vantrel's doc: the page for name in the window's documentation browser, the manual's start
## page for doc alone. Octave's own doc runs the info reader, which without a terminal pours the
## whole manual into the console. The window checks the name before anything of it reaches
## Octave again.
function doc (name)
  if (nargin == 0)
    name = "";
  elseif (! ischar (name) || (! isempty (name) && rows (name) != 1))
    error ("doc: NAME must be a string");
  endif
  command = getenv ("VANTREL_DOC");
  if (isempty (command))
    error ("doc: the Vantrel window that started this Octave cannot be reached");
  endif
  if (ispc ())
    ## cmd.exe knows only double quotes, and expands % inside them.
    if (any (name == '"') || any (name == "%"))
      error ("doc: '%s' is not a name the documentation can look up", name);
    endif
    quoted = ['"', name, '"'];
  else
    quoted = ["'", strrep(name, "'", "'\\''"), "'"];
  endif
  [status, ~] = system ([command, " ", quoted]);
  if (status != 0)
    error ("doc: the Vantrel window did not take the request");
  endif
endfunction
