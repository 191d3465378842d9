## __vantrel_help__ (name)
## Prints the help text of name for Vantrel's documentation browser: a first line
##   __vantrel_help__ html   (then __makeinfo__'s page of a texinfo help text)
##   __vantrel_help__ plain  (then the text as written)
##   __vantrel_help__ none   (no help text)
##   __vantrel_help__ error  (then Octave's message)
## A function, so that neither ans nor anything else is left in the caller's workspace.
function __vantrel_help__ (name)
  try
    [text, format] = get_help_text (name);
    if (strcmp (format, "texinfo"))
      [html, status] = __makeinfo__ (text, "html");
      if (status == 0)
        printf ("__vantrel_help__ html\n%s", html);
      else
        printf ("__vantrel_help__ plain\n%s", text);
      endif
    elseif (strcmp (format, "plain text"))
      printf ("__vantrel_help__ plain\n%s", text);
    elseif (strcmp (format, "html"))
      printf ("__vantrel_help__ html\n%s", text);
    else
      printf ("__vantrel_help__ none\n");
    endif
  catch err
    printf ("__vantrel_help__ error\n%s\n", err.message);
  end_try_catch
endfunction

