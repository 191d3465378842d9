## -*- texinfo -*-
## @deftypefn  {} {} __vantrel_openvar__ (@var{names}, @var{name})
## Show the variable @var{name} in the variable viewer of the Vantrel window
## this Octave runs in; @var{names} are the variables of the workspace it was
## called from.  Vantrel's start-up code defines @code{openvar} to call it.
##
## @var{name} is a variable of the current workspace, or a field or an element
## inside one: @code{openvar A}, @code{openvar ("s(2).name")},
## @code{openvar c@{3@}}.  Indices are positive whole numbers.
##
## Vantrel's window runs this Octave with its @code{EDITOR} set to hand files
## to the window (@code{vantrel --edit-server SOCKET --edit}); the same program
## with @code{--open-variable} hands it the name instead.
## @end deftypefn

function __vantrel_openvar__ (names, name)
  if (nargin != 2 || ! ischar (name) || rows (name) > 1)
    error ("Invalid call to openvar.  Correct usage is:\n\n -- openvar (NAME)");
  endif
  name = strtrim (name);
  ## The name goes to a shell: only names, dots, whole numbers, brackets and
  ## commas pass, so quoting it is enough.
  if (isempty (regexp (name, '^[A-Za-z]\w*(\.[A-Za-z]\w*|\(\d+(,\d+)?\)|\{\d+(,\d+)?\})*$', "once")))
    error ("openvar: '%s' is not a variable, a field or an element", name);
  endif
  base = regexp (name, '^[A-Za-z]\w*', "match", "once");
  if (! any (strcmp (names, base)))
    error ("openvar: '%s' is not a variable", base);
  endif
  editor = getenv ("EDITOR");
  suffix = " --edit";
  if (numel (editor) <= numel (suffix) || ! strcmp (editor(end-numel(suffix)+1:end), suffix))
    error ("openvar: Octave does not run in a Vantrel window (EDITOR is '%s')", editor);
  endif
  ## EDITOR is written for edit's sprintf: its '%' are doubled.
  command = strrep (editor(1:end-numel(suffix)), "%%", "%");
  if (ispc ())
    command = sprintf ('%s --open-variable "%s"', command, name);
  else
    command = sprintf ("%s --open-variable '%s'", command, name);
  endif
  [status, output] = system (command);
  if (status != 0)
    error ("openvar: the Vantrel window did not take '%s': %s", name, strtrim (output));
  endif
endfunction
