## -*- texinfo -*-
## @deftypefn {} {} __vantrel_workspace__ (@var{vars})
## Print the listing of the variables in @var{vars} (the struct array that
## @code{whos} returns in the caller's workspace) for Vantrel's Workspace pane.
##
## Vantrel sends @code{(@@__vantrel_workspace__) ((@@builtin) ("whos"))} at the
## primary prompt.  Called like that the statement has no value, so @code{ans}
## stays as it was; the values are read with @code{evalin} on the bare variable
## names, which assigns nothing either.  @code{builtin} keeps a variable that the
## user named @code{whos} out of the way, and the handles variables named like
## either function.
##
## Octave looks for every name called here in its current directory first, also
## for the built-in ones, so Vantrel does not ask while that directory holds a
## file of one of these names.  That list is kept short and checkable by calling
## built-in functions only, never a function file of Octave's library (they call
## further names of their own).
##
## Output, one record per line, fields separated by TAB:
## @example
## vantrel-workspace 1 @var{count} @var{total}
## @var{name} TAB @var{class} TAB @var{size} TAB @var{attributes} TAB @var{value}
## @dots{}
## end vantrel-workspace
## @end example
## Only the first @var{count} of the @var{total} variables are listed.
## @var{size} is like @qcode{"3x4"}; @var{attributes} holds @qcode{"c"}
## (complex), @qcode{"s"} (sparse), @qcode{"g"} (global), @qcode{"p"}
## (persistent) and @qcode{"e"} (the value is cut short); @var{value} is a
## short text as Octave's @code{disp} writes it, possibly empty, in which
## backslash, TAB, LF and CR are written as @qcode{"\\"}, @qcode{"\t"},
## @qcode{"\n"}, @qcode{"\r"} and every other control character as
## @qcode{"\x"} and two hex digits.
## @end deftypefn

function __vantrel_workspace__ (vars)
  ## Values are only looked at for small variables, and only for as long as
  ## the budget lasts, and at most max_listed variables are listed: the
  ## listing runs after commands, and a line typed meanwhile waits for it.
  max_listed = 1000;
  max_elements = 10;
  max_chars = 200;
  budget_s = 0.1;

  total = numel (vars);
  if (total > max_listed)
    vars = vars(1:max_listed);
  endif
  n = numel (vars);
  names = {vars.name};
  classes = {vars.class};
  sizes = cell (1, n);
  values = cell (1, n);
  values(:) = {""};
  if (n == 0)
    printf ("vantrel-workspace 1 0 %d\nend vantrel-workspace\n", total);
    return;
  endif

  dims = cellfun ("numel", {vars.size});
  flat = (dims == 2);
  if (any (flat))
    sz = vertcat (vars(flat).size);
    sizes(flat) = regexp (sprintf ("%dx%d\n", sz'), "\n", "split")(1:end-1);
  endif
  for i = find (! flat)
    t = sprintf ("%dx", vars(i).size);
    sizes{i} = t(1:end-1);
  endfor

  flags = 1 + [vars.complex] + 2 * [vars.sparse] + 4 * [vars.global] ...
          + 8 * [vars.persistent];
  attr_text = cell (1, 16);
  for k = 0:15
    attr_text{k+1} = ["c"(bitand (k, 1) > 0) "s"(bitand (k, 2) > 0) ...
                      "g"(bitand (k, 4) > 0) "p"(bitand (k, 8) > 0)];
  endfor
  attrs = attr_text(flags);

  elements = cellfun ("prod", {vars.size});
  ## A value of any other class would have its class's methods called here.
  known = false (1, n);
  for c = {"double", "single", "char", "logical", "int8", "int16", "int32", ...
           "int64", "uint8", "uint16", "uint32", "uint64", "function_handle"}
    known |= strcmp (classes, c{1});
  endfor
  ## A long text is cut to its first characters, which costs no more.
  look = find ((elements <= max_elements | strcmp (classes, "char")) & known);
  start = tic ();
  for k = 1:numel (look)
    if (mod (k, 16) == 0 && toc (start) > budget_s)
      break;
    endif
    i = look(k);
    [values{i}, cut] = summary (evalin ("caller", names{i}), max_elements, max_chars);
    if (cut)
      attrs{i} = [attrs{i} "e"];
    endif
  endfor

  table = [names; classes; sizes; attrs; values];
  printf ("vantrel-workspace 1 %d %d\n", n, total);
  printf ("%s\t%s\t%s\t%s\t%s\n", table{:});
  printf ("end vantrel-workspace\n");
endfunction

function [s, cut] = summary (x, max_elements, max_chars)
  s = "";
  cut = false;
  try
    if (ischar (x))
      if (rows (x) == 1 || isempty (x))
        cut = (numel (x) > max_chars);
        s = escape (["'" x(1:min (end, max_chars)) "'"(! cut)]);
      endif
    elseif (isa (x, "function_handle"))
      s = escape (func2str (x));
    elseif ((isnumeric (x) || islogical (x)) && ndims (x) == 2
            && numel (x) <= max_elements)
      s = matrix_text (x);
    endif
  catch
    s = "";
  end_try_catch
  if (numel (s) > max_chars)
    s = s(1:max_chars);
    cut = true;
  endif
endfunction

## The matrix as Octave's disp writes it in the current format, on one line:
## "[1 2; 3 4]", "3+4i"; empty when disp would split its columns.
function s = matrix_text (x)
  if (isempty (x))
    s = "[]";
    return;
  endif
  t = disp (x);
  if (any (t == ":"))
    s = "";
    return;
  endif
  if (iscomplex (x))
    t = regexprep (t, " ([-+]) ", "$1");
  endif
  t = regexprep (t, "[ ]+", " ");
  lines = regexp (t, "\n", "split");
  lines = regexprep (lines(! strcmp (lines, "")), "^ | $", "");
  if (numel (x) == 1)
    s = lines{1};
  else
    s = ["[" joined(lines, "; ") "]"];
  endif
endfunction

## The separators hold no "%" or "\\": they go into the format.
function s = joined (parts, separator)
  s = sprintf (["%s" separator], parts{:});
  s = s(1:end-numel (separator));
endfunction

function s = escape (s)
  if (! any (s < 32 | s == 92 | s == 127))
    return;
  endif
  s = strrep (s, "\\", "\\\\");
  s = strrep (s, "\t", "\\t");
  s = strrep (s, "\n", "\\n");
  s = strrep (s, "\r", "\\r");
  bad = find (s < 32 | s == 127);
  for k = numel (bad):-1:1
    s = [s(1:bad(k)-1) sprintf("\\x%02X", double (s(bad(k)))) s(bad(k)+1:end)];
  endfor
endfunction
