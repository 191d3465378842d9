## __vantrel_breakpoint__ (op, files, lines, conds, out)
## Keeps Octave's breakpoints in the files of the editor in line with the editor's, and tells
## what Octave has then.
##   op "list":    only tells, for every file of the cell array files.
##   op "set":     files is one file; Octave's breakpoints in it become the lines (a row) with
##                 the conditions (a cell array of the same length, "" for none).
##   op "reparse": the same after clearing the function, so that Octave reads the file again
##                 (its text saved since, in the same second too) before the lines are set.
## For each file it prints
##   __vantrel_bp__ file
##   __vantrel_bp__ at LINE CONDITION      for each breakpoint Octave lists, subfunctions too
##   __vantrel_bp__ unresolved             the name does not resolve to this file from here
##   __vantrel_bp__ failed MESSAGE         a breakpoint Octave refused
## to standard output, or into the file out when it is not empty (a command at debug>, whose
## output would show in the console; a carriage return then puts the prompt Octave prints next
## over the one already shown).
## A function, so that neither ans nor anything else is left in the caller's workspace.
function __vantrel_breakpoint__ (op, files, lines, conds, out)
  if (isempty (out))
    fid = 1;
  else
    fid = fopen (out, "w");
    if (fid < 0)
      return;
    endif
  endif
  if (ischar (files))
    files = {files};
  endif
  for i = 1:numel (files)
    fprintf (fid, "__vantrel_bp__ file\n");
    file = files{i};
    [~, name] = fileparts (file);
    found = which (name);
    if (isempty (found) || ! strcmp (canonicalize_file_name (found),
                                     canonicalize_file_name (file)))
      fprintf (fid, "__vantrel_bp__ unresolved\n");
      continue;
    endif
    if (! strcmp (op, "list"))
      if (strcmp (op, "reparse"))
        clear ("-f", name);
      endif
      set_lines (fid, name, lines, conds);
    endif
    s = dbstatus (name);
    for k = 1:numel (s)
      fprintf (fid, "__vantrel_bp__ at %d %s\n", s(k).line,
               strrep (strrep (s(k).cond, "\n", " "), "\r", " "));
    endfor
  endfor
  if (fid != 1)
    fclose (fid);
    printf ("\r");
  endif
endfunction

function set_lines (fid, name, lines, conds)
  try
    s = dbstatus (name);
  catch err
    fprintf (fid, "__vantrel_bp__ failed %s\n", strrep (err.message, "\n", " "));
    return;
  end_try_catch
  gone = find (! ismember ([s.line], lines));
  if (! isempty (gone))
    ## dbclear also drops (or hides) other breakpoints of the file's subfunctions: those it
    ## took are set again.
    for k = gone
      dbclear (s(k).name, num2str (s(k).line));
    endfor
    left = dbstatus (name);
    for k = setdiff (1:numel (s), gone)
      if (! any ([left.line] == s(k).line))
        if (isempty (s(k).cond))
          dbstop (s(k).name, num2str (s(k).line));
        else
          dbstop (s(k).name, num2str (s(k).line), "if", s(k).cond);
        endif
      endif
    endfor
    s = dbstatus (name);
  endif
  for k = 1:numel (lines)
    at = find ([s.line] == lines(k), 1);
    if (! isempty (at) && strcmp (s(at).cond, conds{k}))
      continue;
    endif
    if (! isempty (conds{k}))
      ## Octave does not parse a condition that replaces another one; this does, without
      ## running it.
      try
        str2func (["@() (" conds{k} ")"]);
      catch
        fprintf (fid, "__vantrel_bp__ failed the condition %s is no expression\n", conds{k});
        continue;
      end_try_catch
    endif
    try
      if (isempty (conds{k}))
        dbstop (name, num2str (lines(k)));
      else
        dbstop (name, num2str (lines(k)), "if", conds{k});
      endif
    catch err
      fprintf (fid, "__vantrel_bp__ failed %s\n", strrep (err.message, "\n", " "));
    end_try_catch
  endfor
endfunction
