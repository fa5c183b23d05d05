A literate theory: the clause section is code after unlitting.

> module Literate where
>
> import Theory.Prelude
>
> tall :: Int -> Formula
> tall = undefined
>
> {-*** CLAUSES
> tall 2
> ***-}
