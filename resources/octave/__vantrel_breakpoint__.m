## __vantrel_breakpoint__ (file, line, on)
## Sets (on true) or clears the breakpoint at line of the function that file defines, then
## prints the lines where Octave has breakpoints in that file, subfunctions included:
##   __vantrel_bp__ lines 3 9
## or "__vantrel_bp__ unresolved" when the file's name does not resolve to file from here.
## A function, so that neither ans nor anything else is left in the caller's workspace.
function __vantrel_breakpoint__ (file, line, on)
  [~, name] = fileparts (file);
  found = which (name);
  if (isempty (found) || ! strcmp (canonicalize_file_name (found),
                                   canonicalize_file_name (file)))
    printf ("__vantrel_bp__ unresolved\n");
    return;
  endif
  if (on)
    dbstop (name, num2str (line));
  else
    ## dbclear also drops (or hides) other breakpoints of the file's subfunctions: those it
    ## took are set again.
    s = dbstatus (name);
    k = find ([s.line] == line, 1);
    if (! isempty (k))
      dbclear (s(k).name, num2str (line));
      left = dbstatus (name);
      for j = find ([s.line] != line)
        if (! any ([left.line] == s(j).line))
          dbstop (s(j).name, num2str (s(j).line));
        endif
      endfor
    endif
  endif
  s = dbstatus (name);
  printf ("__vantrel_bp__ lines");
  printf (" %d", unique ([s.line]));
  printf ("\n");
endfunction
