## -*- texinfo -*-
## @deftypefn {} {} __vantrel_workspace__ (@var{vars})
## Print the listing of the variables in @var{vars} (the struct array that
## @code{whos} returns in the caller's workspace) for Vantrel's Workspace pane.
##
## Vantrel sends @code{__vantrel_workspace__ (builtin ("whos"))} at the primary
## prompt.  Called like that the statement has no value, so @code{ans} stays as
## it was; the values are read with @code{evalin} on the bare variable names,
## which assigns nothing either.  @code{builtin} keeps a variable that the user
## named @code{whos} out of the way.
##
## Output, one record per line, fields separated by TAB:
## @example
## vantrel-workspace 1 @var{count}
## @var{name} TAB @var{class} TAB @var{size} TAB @var{attributes} TAB @var{value}
## @dots{}
## end vantrel-workspace
## @end example
## @var{size} is like @qcode{"3x4"}; @var{attributes} holds @qcode{"c"}
## (complex), @qcode{"s"} (sparse) and @qcode{"g"} (global); @var{value} is a
## short text, possibly empty, in which backslash, TAB, LF and CR are written
## as @qcode{"\\"}, @qcode{"\t"}, @qcode{"\n"}, @qcode{"\r"} and every other
## control character as @qcode{"\x"} and two hex digits.
## @end deftypefn

function __vantrel_workspace__ (vars)
  ## Values are only looked at for small variables, and only for as long as
  ## the budget lasts: the listing runs after commands and must stay cheap
  ## however big the workspace is.  The rest are listed without a value.
  max_elements = 10;
  max_chars = 200;
  budget_s = 0.25;

  n = numel (vars);
  names = {vars.name};
  classes = {vars.class};
  sizes = cell (1, n);
  values = repmat ({""}, 1, n);
  if (n == 0)
    printf ("vantrel-workspace 1 0\nend vantrel-workspace\n");
    return;
  endif

  dims = cellfun ("numel", {vars.size});
  flat = (dims == 2);
  if (any (flat))
    sz = vertcat (vars(flat).size);
    sizes(flat) = ostrsplit (sprintf ("%dx%d\n", sz'), "\n")(1:end-1);
  endif
  for i = find (! flat)
    t = sprintf ("%dx", vars(i).size);
    sizes{i} = t(1:end-1);
  endfor

  attr_text = {"", "c", "s", "cs", "g", "cg", "sg", "csg"};
  attrs = attr_text(1 + [vars.complex] + 2 * [vars.sparse] + 4 * [vars.global]);

  elements = cellfun ("prod", {vars.size});
  look = find (elements <= max_chars | strcmp (classes, "struct"));
  start = tic ();
  for k = 1:numel (look)
    if (mod (k, 64) == 0 && toc (start) > budget_s)
      break;
    endif
    i = look(k);
    values{i} = summary (evalin ("base", names{i}), max_elements, max_chars);
  endfor

  table = [names; classes; sizes; attrs; values];
  printf ("vantrel-workspace 1 %d\n", n);
  printf ("%s\t%s\t%s\t%s\t%s\n", table{:});
  printf ("end vantrel-workspace\n");
endfunction

function s = summary (x, max_elements, max_chars)
  s = "";
  try
    ## Plain scalars are most of a workspace: keep them off mat2str.
    if (isscalar (x) && isreal (x) && isfloat (x) && ! issparse (x))
      s = sprintf ("%.5g", x);
    elseif (ischar (x))
      if (rows (x) == 1 || isempty (x))
        s = escape (["'" x "'"]);
      endif
    elseif (isa (x, "function_handle"))
      s = escape (func2str (x));
    elseif (isstruct (x))
      if (isscalar (x))
        s = escape (strjoin (fieldnames (x)', ", "));
      endif
    elseif (iscell (x))
      if (isempty (x))
        s = "{}";
      endif
    elseif (isinteger (x))
      if (numel (x) <= max_elements && ndims (x) == 2)
        s = integers (x);
      endif
    elseif ((isnumeric (x) || islogical (x)) && ndims (x) == 2)
      if (numel (x) <= max_elements)
        s = mat2str (full (x), 5);
      endif
    endif
  catch
    s = "";
  end_try_catch
  if (numel (s) > max_chars)
    s = "";
  endif
endfunction

## mat2str goes through double, which rounds 64-bit integers.
function s = integers (x)
  if (isempty (x))
    s = "[]";
    return;
  endif
  txt = strtrim (arrayfun (@(e) disp (e), x, "UniformOutput", false));
  if (isscalar (x))
    s = txt{1};
    return;
  endif
  rows_txt = cell (1, rows (x));
  for r = 1:rows (x)
    rows_txt{r} = strjoin (txt(r,:), " ");
  endfor
  s = ["[" strjoin(rows_txt, ";") "]"];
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
